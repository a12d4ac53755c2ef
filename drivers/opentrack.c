/* opentrack.so: a head tracker (or any 3-D pointer with rotation) fed by
 * opentrack's "UDP over network" output.
 *
 * opentrack sends one datagram per tracking frame: six IEEE-754 doubles in
 * little-endian byte order, 48 bytes in all: x, y, z in centimetres, then
 * yaw, pitch and roll in degrees. This driver listens for them on a UDP port
 * (4242 unless KELVARA_OPENTRACK_PORT says otherwise) at the loopback address
 * (unless KELVARA_OPENTRACK_ADDRESS names another local address to listen
 * at), and at every 3-D read takes the newest well-formed datagram that has
 * arrived since the last read. A datagram that is not exactly 48 bytes long,
 * or holds a value that is not a finite number within the ranges below, is
 * dropped unread. No new datagram: the read reports no new data.
 *
 * The reading's raw values (the program scales them by the resolutions):
 *   x, y, z    millimetres (centimetres x 10), resolution 1.0: one world unit
 *              per millimetre; x to the right, y up, z forward;
 *   rx         -pitch, ry yaw, rz -roll, in degrees x 65536 with resolution
 *              1.0, so that pitching up looks up, yawing right looks right and
 *              rolling right rolls the view right.
 *
 * Everything runs in the program's main thread, inside the entry: the socket
 * is non-blocking and is drained at each read. No threads, no allocation. */
#define _DEFAULT_SOURCE
#include <kelvara/pointer_driver.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int kelvara_pointer_driver_abi = KELVARA_POINTER_DRIVER_ABI;

enum {
    DEFAULT_PORT = 4242,
    DATAGRAM_BYTES = 48,
};
#define MAX_CENTIMETRES 10000.0 /* a tracker reporting 100 m is broken */
#define MAX_DEGREES 360.0

static PointerDriverInfo info = {
    .x_resolution = 65536, .y_resolution = 65536, .z_resolution = 65536,
    .x_max = 100000, .y_max = 100000, .z_max = 100000,
    .x_min = -100000, .y_min = -100000, .z_min = -100000,
    .rx_resolution = 65536, .ry_resolution = 65536, .rz_resolution = 65536,
    .capabilities = POINTER_HAS_X | POINTER_HAS_Y | POINTER_HAS_Z | POINTER_HAS_RX | POINTER_HAS_RY |
                    POINTER_HAS_RZ,
    .device_code = 0x20, /* real angles: a cursor it drives follows them directly */
    .name = "opentrack UDP head tracker",
};

static int listener = -1;
static int32_t pose[6]; /* raw x, y, z, rx, ry, rz of the newest datagram */

/* A little-endian double from 8 bytes, whatever the host's byte order. */
static double le_double(const unsigned char* p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

/* Decodes one datagram into `out`; 0 when it is not one to trust. */
static int decode(const unsigned char* bytes, long length, int32_t out[6]) {
    if (length != DATAGRAM_BYTES) return 0;
    double v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = le_double(bytes + 8 * i);
        if (!isfinite(v[i])) return 0;
        if (fabs(v[i]) > (i < 3 ? MAX_CENTIMETRES : MAX_DEGREES)) return 0;
    }
    for (int i = 0; i < 3; ++i) out[i] = (int32_t)lrint(v[i] * 10.0);
    out[3] = (int32_t)lrint(-v[4] * 65536.0); /* rx: -pitch */
    out[4] = (int32_t)lrint(v[3] * 65536.0);  /* ry: yaw */
    out[5] = (int32_t)lrint(-v[5] * 65536.0); /* rz: -roll */
    return 1;
}

/* The port and address to listen at, from the environment; 0 when either is bad. */
static int listen_address(struct sockaddr_in* address) {
    memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons(DEFAULT_PORT);
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char* port = getenv("KELVARA_OPENTRACK_PORT");
    if (port && *port) {
        char* end = NULL;
        errno = 0;
        long n = strtol(port, &end, 10);
        if (errno || *end || n < 1 || n > 65535) {
            fprintf(stderr, "opentrack.so: KELVARA_OPENTRACK_PORT '%s' is not a port number (1-65535)\n", port);
            return 0;
        }
        address->sin_port = htons((uint16_t)n);
    }
    const char* host = getenv("KELVARA_OPENTRACK_ADDRESS");
    if (host && *host && inet_pton(AF_INET, host, &address->sin_addr) != 1) {
        fprintf(stderr, "opentrack.so: KELVARA_OPENTRACK_ADDRESS '%s' is not an IPv4 address\n", host);
        return 0;
    }
    return 1;
}

static int start(void) {
    if (listener >= 0) return 1;
    struct sockaddr_in address;
    if (!listen_address(&address)) return 0;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    if (bind(s, (const struct sockaddr*)&address, sizeof address) != 0) {
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        fprintf(stderr, "opentrack.so: cannot listen at %s port %u: %s\n", text, ntohs(address.sin_port),
                strerror(errno));
        close(s);
        return 0;
    }
    listener = s;
    memset(pose, 0, sizeof pose);
    return 1;
}

static void stop(void) {
    if (listener >= 0) close(listener);
    listener = -1;
}

/* Drains the socket; 1 when a well-formed datagram arrived. */
static int receive(void) {
    int fresh = 0;
    unsigned char bytes[DATAGRAM_BYTES + 1]; /* one byte more shows a datagram that is too long */
    for (;;) {
        ssize_t n = recv(listener, bytes, sizeof bytes, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) break; /* EAGAIN: nothing more; any other error: try again at the next read */
        int32_t decoded[6];
        if (decode(bytes, (long)n, decoded)) {
            memcpy(pose, decoded, sizeof pose);
            fresh = 1;
        }
    }
    return fresh;
}

void* kelvara_pointer_driver(uint16_t command, uintptr_t argument, uint16_t mode) {
    switch (command) {
    case POINTER_INIT:
        return start() ? &info : NULL;
    case POINTER_READ: {
        if (listener < 0 || mode != POINTER_MODE_3D) return listener < 0 ? NULL : &info;
        if (!receive()) return NULL;
        PointerReading* r = (PointerReading*)argument;
        r->x = pose[0];
        r->y = pose[1];
        r->z = pose[2];
        r->rx = pose[3];
        r->ry = pose[4];
        r->rz = pose[5];
        r->buttons = 0;
        return &info;
    }
    case POINTER_QUIT:
        stop();
        return NULL;
    default:
        return listener < 0 ? NULL : &info;
    }
}
