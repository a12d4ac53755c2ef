#include "platform/parport.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ports.h"

namespace kelvara {

namespace {

struct Parport {
    int fd = -1;
    std::uint8_t last_data = 0;
    std::uint8_t last_control = 0;
};

Parport g_parport;

std::uint8_t parport_read(void*, std::uint16_t port) {
    const int fd = g_parport.fd;
    if (fd < 0) return 0xFF;
    unsigned char value = 0xFF;
    int request = port == PRINTER_STATUS_PORT ? PPRSTATUS : port == PRINTER_CONTROL_PORT ? PPRCONTROL : PPRDATA;
    if (::ioctl(fd, request, &value) != 0) {
        // A port that cannot be read answers what was last written there.
        if (port == PRINTER_DATA_PORT) return g_parport.last_data;
        if (port == PRINTER_CONTROL_PORT) return g_parport.last_control;
        return 0xFF;
    }
    return value;
}

void parport_write(void*, std::uint16_t port, std::uint8_t value) {
    const int fd = g_parport.fd;
    if (fd < 0 || port == PRINTER_STATUS_PORT) return;  // the status port is read-only
    unsigned char byte = value;
    if (port == PRINTER_DATA_PORT) {
        g_parport.last_data = value;
        ::ioctl(fd, PPWDATA, &byte);
    } else {
        g_parport.last_control = value;
        ::ioctl(fd, PPWCONTROL, &byte);
    }
}

}  // namespace

bool open_parport(const std::string& device, std::string& error) {
    close_parport();
    // Only a character device is taken: the option must not become a way to
    // write into an ordinary file.
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open the parallel port '" + device + "': " + std::strerror(errno);
        if (errno == EACCES) error += " (see docs/glove.md: the user needs the group lp, or a udev rule)";
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        ::close(fd);
        error = "'" + device + "' is not a parallel-port device";
        return false;
    }
    if (::ioctl(fd, PPCLAIM) != 0) {
        error = "cannot claim the parallel port '" + device + "': " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Compatibility mode, data lines driven by the host: the printer port as DOS knew it.
    int mode = IEEE1284_MODE_COMPAT;
    ::ioctl(fd, PPSETMODE, &mode);
    int forward = 0;
    ::ioctl(fd, PPDATADIR, &forward);
    g_parport.fd = fd;
    attach_ports(PRINTER_DATA_PORT, PRINTER_CONTROL_PORT, PortDevice{parport_read, parport_write, nullptr});
    return true;
}

void close_parport() {
    if (g_parport.fd < 0) return;
    detach_ports(PRINTER_DATA_PORT, PRINTER_CONTROL_PORT);
    ::ioctl(g_parport.fd, PPRELEASE);
    ::close(g_parport.fd);
    g_parport = Parport{};
}

bool parport_open() { return g_parport.fd >= 0; }

void reset_parport() { close_parport(); }

}  // namespace kelvara
