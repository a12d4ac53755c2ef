/*
 * Opens position input devices by name, passes commands to their drivers through one entry
 * function, and turns raw readings into scaled values with change flags. Opening picks the mouse
 * entry, the glove entry or a library's entry and keeps the device record in g_pointer. A read
 * lets the driver fill the caller's record, scales it in place and compares it with the device's
 * stored last reading. The 2-D and 3-D reads keep separate positions but share the stored buttons
 * and change flags. Scales must be set before the start-up reads, because the stored values are
 * already scaled.
 */
#include "devices/pointer.h"

#include <strings.h>

#include <cstdio>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "devices/glove.h"
#include "devices/timer.h"
#include "devices/video_driver.h"
#include "diag/log.h"
#include "math/fixed.h"
#include "platform/driver_library.h"
#include "platform/mouse.h"

namespace kelvara {

namespace {

// ---- The built-in "mouse" driver ---------------------------------------------------

const PointerDriverInfo MOUSE_INFO = {
    65536, 65536, 65536,     // 1, 1, 1: raw counts
    320, 200, 200,           // maxima
    -320, -200, -200,        // minima
    0, 0, 0,                 // no rotation
    {0, 0, 0}, {0, 0, 0},
    640, 480,                // 2-D maxima
    0x103B,                  // buttons 1 and 2, x, y, z, 2-D
    3, 0, 0, 1, 10, 60,
    3,
    "Default Mouse Driver",
};

// The info is a writable copy of MOUSE_INFO because pointer_set_2d_range stores new maxima through
// the device's info pointer, and the 2-D read clamps against them.
struct MouseDriver {
    PointerDriverInfo info = MOUSE_INFO;
    std::int16_t x2 = 0, y2 = 0;          // 2-D position
    std::int16_t x3 = 0, y3 = 0, z3 = 0;  // 3-D accumulators, wrapping at 16 bits
};

// One instance serves every device opened on mouse_entry, so such devices share their positions
// and 2-D maxima. Devices hold a pointer to its info, so it must stay at this address.
MouseDriver g_mouse_driver;

// Keeps the low 16 bits, so an accumulator runs round instead of sticking: 32767 + 1 becomes
// -32768.
std::int16_t wrap16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

// Halves the current maxima, so these must be written first: 319 and 199 give 159 and 99.
void centre_mouse_2d(MouseDriver& m) {
    m.x2 = static_cast<std::int16_t>(m.info.max_2d_x >> 1);
    m.y2 = static_cast<std::int16_t>(m.info.max_2d_y >> 1);
    mouse_set_position(m.x2, m.y2);  // the host pointer goes there too
}

// Clamps to 0..max inclusive. With max 319, a sum of 325 gives 319 and -4 gives 0. The sum is
// passed as 32 bits so that it cannot wrap before the test.
std::int16_t limit(std::int32_t v, std::int16_t max) {
    if (v < 0) return 0;
    return static_cast<std::int16_t>(v > max ? max : v);
}

// The driver entry for the mouse. Argument changes meaning with the command: a PointerReading
// address for a read, flag bits for control. A null result means no mouse on init or reset; the
// read, control and default cases return the info record.
void* mouse_entry(std::uint16_t command, std::uintptr_t argument, std::uint16_t mode) {
    MouseDriver& m = g_mouse_driver;
    switch (command) {
    case POINTER_INIT:
    case POINTER_RESET:
        // Without a mouse the start fails here, before any state changes, and pointer_open_entry
        // then creates no device.
        if (!mouse_reset().installed) return nullptr;
        m.x3 = m.y3 = m.z3 = 0;
        centre_mouse_2d(m);
        return &m.info;
    case POINTER_READ: {
        auto* r = reinterpret_cast<PointerReading*>(argument);
        if (r == nullptr) return &m.info;
        std::uint16_t buttons = mouse_buttons();
        std::int16_t h = 0, v = 0;
        // The counts are added to a kept position below, so they are taken as movement, not as a
        // place on the screen.
        mouse_motion_counts(&h, &v);
        // The 2-D branch writes only x, y and the buttons; the other fields keep what the caller
        // put there.
        if (mode == POINTER_MODE_2D) {
            m.x2 = limit(std::int32_t{m.x2} + h, m.info.max_2d_x);
            m.y2 = limit(std::int32_t{m.y2} + v, m.info.max_2d_y);
            r->x = m.x2;
            r->y = m.y2;
            r->buttons = buttons;
            return &m.info;
        }
        m.x3 = wrap16(std::int32_t{m.x3} + h);
        if (buttons & 2) {  // the right button turns vertical motion into depth, and is not reported
            m.z3 = wrap16(std::int32_t{m.z3} - v);
            buttons = static_cast<std::uint16_t>(buttons & ~2u);
        } else {
            // Vertical counts are subtracted, so y grows when the counts are negative: from 0, a
            // count of -5 gives y = 5. Depth follows the same sign.
            m.y3 = wrap16(std::int32_t{m.y3} - v);
        }
        r->x = m.x3;
        r->y = m.y3;
        r->z = m.z3;
        r->buttons = buttons;
        return &m.info;
    }
    case POINTER_CONTROL:
        // Without the apply bit the request changes nothing. The two actions are independent, so
        // centring the 2-D position leaves the 3-D accumulators alone.
        if (argument & POINTER_CONTROL_APPLY) {
            if (argument & POINTER_CONTROL_CENTRE_2D) centre_mouse_2d(m);
            if (argument & POINTER_CONTROL_ZERO_3D) m.x3 = m.y3 = m.z3 = 0;
        }
        return &m.info;
    // Any other command, such as the quit sent by pointer_close, needs no work for the mouse.
    default:
        return &m.info;
    }
}

// ---- Devices -------------------------------------------------------------------------

struct PointerState {
    // Held by unique_ptr so that the addresses handed to callers stay valid when the vector grows.
    std::vector<std::unique_ptr<PointerDevice>> devices;  // every device opened; live until exit
    std::vector<PointerDevice*> close_at_exit;            // in order of registration
};

PointerState g_pointer;

// Exit routines take no argument, so the device comes from the list. One routine is registered per
// device and each call closes one, the latest first. The empty test covers routines that run after
// reset_pointer has cleared the list.
void close_last_registered() {
    if (g_pointer.close_at_exit.empty()) return;
    PointerDevice* device = g_pointer.close_at_exit.back();
    g_pointer.close_at_exit.pop_back();
    pointer_close(device);
}

void close_at_exit(PointerDevice* device) {
    g_pointer.close_at_exit.push_back(device);
    register_device_exit_routine(close_last_registered);
}

// Device and entry must not be null here; the public functions test the device before they come
// this far.
void* call(PointerDevice* device, std::uint16_t command, std::uintptr_t argument, std::uint16_t mode) {
    return device->entry(command, argument, mode);
}

// The entry's argument is an integer, so a reading's address travels as one and the driver casts
// it back.
std::uintptr_t address_of(PointerReading* reading) { return reinterpret_cast<std::uintptr_t>(reading); }

// One axis of the 3-D read: scaled in place, its delta, and whether it moved.
bool scale_axis(bool capable, std::int32_t scale, std::int32_t offset, std::int32_t& value, std::int32_t last,
                std::int32_t& delta) {
    // An axis the driver does not claim reads 0, whatever the record held before. Otherwise, with
    // offset 0 and scale 32768 (0.5), a raw 10 becomes 5.
    value = capable ? apply_range_scale(scale, value, offset) : 0;
    // Subtracting as unsigned avoids signed overflow when the two values lie far apart; the
    // difference wraps instead.
    delta = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) - static_cast<std::uint32_t>(last));
    return delta != 0;
}

// The two start-up sequences share everything but the scaling.
void settle_new_device(PointerDevice* device) {
    // Without a video driver or its info the range falls back to 319 by 199, the last pixel of a
    // 320 by 200 screen.
    const VideoDriverInfo* screen = video_driver() ? video_driver()->get_driver_info() : nullptr;
    pointer_set_2d_range(device, screen ? screen->right : 319, screen ? screen->bottom : 199);
    PointerReading scratch;
    clear_reading(&scratch);
    // The first read compares with a cleared record, so a resting position that scales to
    // something other than 0 counts as a change. The second compares with real values and reports
    // only what moved in between.
    pointer_read(device, &scratch);
    pointer_read(device, &scratch);
    // Brings the stored 2-D position and buttons up to date as well; the outputs are not wanted,
    // hence the nulls.
    pointer_read_2d(device, nullptr, nullptr, nullptr);
    close_at_exit(device);
}

}  // namespace

PointerDriverEntry mouse_driver_entry() { return mouse_entry; }

void clear_reading(PointerReading* reading) {
    if (reading == nullptr) return;
    *reading = PointerReading{};
    // Zeroed bytes would be a matrix that flattens everything, so the identity is copied in
    // afterwards, through set_reading_matrix because the record is packed.
    Matrix identity;
    identity_matrix(identity);
    set_reading_matrix(*reading, identity);
}

void reading_matrix(const PointerReading& reading, Matrix& matrix) {
    // The copy moves raw bytes, so a change in the size of either matrix has to stop the build.
    static_assert(sizeof reading.matrix == sizeof matrix.m, "a reading's matrix is a Matrix");
    // Works from the record's byte address plus the field's offset, which avoids forming a pointer
    // to a possibly misaligned matrix.
    std::memcpy(matrix.m, reinterpret_cast<const unsigned char*>(&reading) + offsetof(PointerReading, matrix),
                sizeof matrix.m);
}

void set_reading_matrix(PointerReading& reading, const Matrix& matrix) {
    std::memcpy(reinterpret_cast<unsigned char*>(&reading) + offsetof(PointerReading, matrix), matrix.m,
                sizeof matrix.m);
}

// Starts the driver before making a record, so a driver that reports no device leaves nothing
// behind. The info belongs to the driver and is kept by pointer, not copied; it must outlive the
// device.
PointerDevice* pointer_open_entry(int use_code, PointerDriverEntry entry, const char* name) {
    if (entry == nullptr) return nullptr;
    auto info = static_cast<PointerDriverInfo*>(entry(POINTER_INIT, static_cast<std::uintptr_t>(use_code), 0));
    if (info == nullptr) return nullptr;
    auto device = std::make_unique<PointerDevice>();
    device->entry = entry;
    device->info = info;
    device->name = name ? name : "";
    clear_reading(&device->last);
    g_pointer.devices.push_back(std::move(device));
    return g_pointer.devices.back().get();
}

PointerDevice* pointer_open(int use_code, const char* name) {
    // Logged before the null test, so a failed request shows too; the substitute text keeps a null
    // away from %s.
    log_printf("pointer init: %d %s\n", use_code, name ? name : "(null)");
    if (name == nullptr) return nullptr;
    // Built-in names are tested first, so a driver library called mouse or pglove is not reached
    // through this function.
    if (::strcasecmp(name, "mouse") == 0) return pointer_open_entry(use_code, mouse_entry, name);
    if (::strcasecmp(name, "pglove") == 0) return pointer_open_entry(use_code, glove_driver_entry(), name);
    std::string error;
    DriverLibrary library = open_driver_library(name, error);
    if (library.handle == nullptr) {
        log_printf("pointer driver: %s\n", error.c_str());
        // A name that reaches outside the driver directory is a mistake worth
        // telling; a driver that is simply absent leaves the device absent.
        if (std::strpbrk(name, "/\\") != nullptr) std::fprintf(stderr, "kelvara: pointer %s\n", error.c_str());
        return nullptr;
    }
    const auto* abi = static_cast<const int*>(driver_symbol(library, KELVARA_POINTER_DRIVER_ABI_SYMBOL));
    auto entry = reinterpret_cast<PointerDriverEntry>(driver_symbol(library, KELVARA_POINTER_DRIVER_ENTRY));
    // The number is checked before the entry is ever called, because a library built for another
    // interface could expect different arguments or records. The null test must come before the
    // dereference.
    if (abi == nullptr || *abi != KELVARA_POINTER_DRIVER_ABI || entry == nullptr) {
        log_printf("pointer driver: '%s' is not a pointer driver of interface %d\n", library.path.c_str(),
                   KELVARA_POINTER_DRIVER_ABI);
        std::fprintf(stderr, "kelvara: '%s' is not a pointer driver of interface %d\n", library.path.c_str(),
                     KELVARA_POINTER_DRIVER_ABI);
        return nullptr;
    }
    return pointer_open_entry(use_code, entry, name);
}

// Only tells the driver to quit. The record stays in g_pointer and the device pointer remains
// valid.
void pointer_close(PointerDevice* device) {
    if (device == nullptr || device->entry == nullptr) return;
    call(device, POINTER_QUIT, 0, 0);
}

// The driver writes raw values into the caller's record, which is then scaled and compared with
// the last stored one. Fields the driver leaves alone keep the caller's contents, so callers clear
// the record before its first use.
int pointer_read(PointerDevice* device, PointerReading* reading) {
    if (device == nullptr || reading == nullptr) return 0;
    PointerReading& last = device->last;
    if (call(device, POINTER_READ, address_of(reading), POINTER_MODE_3D) == nullptr) {
        *reading = last;
        reading->changed = 0;
        reading->matrix_valid = 0;
        // Cleared in the stored copy too, so pointer_last_reading does not repeat the flags of an
        // earlier read.
        last.changed = 0;
        return 0;
    }
    const std::uint16_t caps = device->info->capabilities;
    int flags = 0;
    // x, y, z, rx, ry, rz in turn; the reading's layout is packed, so its
    // fields are copied out and back by name.
    const std::uint16_t bits[6] = {POINTER_HAS_X, POINTER_HAS_Y, POINTER_HAS_Z,
                                   POINTER_HAS_RX, POINTER_HAS_RY, POINTER_HAS_RZ};
    const std::int32_t scales[6] = {device->x_scale, device->y_scale, device->z_scale,
                                    device->rx_scale, device->ry_scale, device->rz_scale};
    const std::int32_t offsets[6] = {device->x_offset, device->y_offset, device->z_offset,
                                     device->rx_offset, device->ry_offset, device->rz_offset};
    const std::int32_t before[6] = {last.x, last.y, last.z, last.rx, last.ry, last.rz};
    // Raw values at this point, while the array before holds scaled ones; the loop scales each
    // value before it takes the difference.
    std::int32_t value[6] = {reading->x, reading->y, reading->z, reading->rx, reading->ry, reading->rz};
    std::int32_t delta[6];
    for (int a = 0; a < 6; ++a) {
        if (scale_axis((caps & bits[a]) != 0, scales[a], offsets[a], value[a], before[a], delta[a]))
            flags |= a < 3 ? POINTER_POSITION_CHANGED : POINTER_ROTATION_CHANGED;
    }
    reading->x = value[0], reading->y = value[1], reading->z = value[2];
    reading->rx = value[3], reading->ry = value[4], reading->rz = value[5];
    reading->dx = delta[0], reading->dy = delta[1], reading->dz = delta[2];
    reading->drx = delta[3], reading->dry = delta[4], reading->drz = delta[5];

    // Button bits sit at the same positions in the capabilities, so the mask drops buttons the
    // device does not claim. With the mouse's 0x103B, a raw 5 becomes 1.
    reading->buttons = static_cast<std::uint16_t>(reading->buttons & caps & POINTER_HAS_BUTTONS);
    if ((caps & POINTER_HAS_BUTTONS) != 0 && reading->buttons != last.buttons) flags |= POINTER_BUTTONS_CHANGED;
    if ((caps & POINTER_HAS_GESTURE) != 0 && reading->gesture != last.gesture) flags |= POINTER_GESTURE_CHANGED;
    if ((caps & POINTER_HAS_KEYS) != 0 && reading->keys != last.keys) flags |= POINTER_KEYS_CHANGED;
    // Capped so that a driver claiming more flex values than the record holds cannot drive the
    // loop past the array.
    const int flex_count = device->info->flex_count < POINTER_MAX_FLEX ? device->info->flex_count : POINTER_MAX_FLEX;
    for (int i = 0; i < flex_count; ++i)
        if (reading->flex[i] != last.flex[i]) flags |= POINTER_FLEX_CHANGED;

    // New data makes any matrix worked out from the old angles stale, so it is marked invalid
    // before the record is stored. With no flags, the compared fields already equal the stored
    // ones and no copy is needed.
    if (flags != 0) {
        reading->matrix_valid = 0;
        last = *reading;
    }
    // Set after the copy above and in both records, so that the stored flags describe this read
    // even when nothing changed.
    reading->changed = static_cast<std::uint16_t>(flags);
    last.changed = static_cast<std::uint16_t>(flags);
    return flags;
}

// Reads through a scratch record, so the stored 3-D position is left alone.
int pointer_read_2d(PointerDevice* device, int* x, int* y, unsigned* buttons) {
    if (device == nullptr || (device->info->capabilities & POINTER_HAS_2D) == 0) return 0;
    PointerReading scratch;
    clear_reading(&scratch);
    // Filled with the last values so that a field the driver does not write compares as unchanged.
    scratch.x = device->last_2d_x;
    scratch.y = device->last_2d_y;
    scratch.buttons = device->last.buttons;
    int flags = 0;
    if (call(device, POINTER_READ, address_of(&scratch), POINTER_MODE_2D) != nullptr) {
        if (scratch.x != device->last_2d_x || scratch.y != device->last_2d_y) flags |= POINTER_POSITION_CHANGED;
        if (scratch.buttons != device->last.buttons) flags |= POINTER_BUTTONS_CHANGED;
        device->last_2d_x = static_cast<std::int16_t>(scratch.x);
        device->last_2d_y = static_cast<std::int16_t>(scratch.y);
        // Shared with the 3-D read: a button change seen here is stored, so a later 3-D read
        // compares against the new state.
        device->last.buttons = scratch.buttons;
        device->last.changed = static_cast<std::uint16_t>(flags);
    }
    // Also reached when the driver had no new data; the caller then gets the last known values
    // with flags 0.
    if (x) *x = device->last_2d_x;
    if (y) *y = device->last_2d_y;
    if (buttons) *buttons = device->last.buttons;
    return flags;
}

void pointer_set_2d_range(PointerDevice* device, int max_x, int max_y) {
    if (device == nullptr) return;
    device->info->max_2d_x = static_cast<std::int16_t>(max_x);
    device->info->max_2d_y = static_cast<std::int16_t>(max_y);
    // Must follow the two stores above, since the mouse driver centres by halving the maxima in
    // its info.
    call(device, POINTER_CONTROL, POINTER_CONTROL_APPLY | POINTER_CONTROL_CENTRE_2D, 0);
    pointer_read_2d(device, nullptr, nullptr, nullptr);
}

// Multiplies each factor by the driver's resolution in 16.16. The mouse has 65536 (1.0) for x, so
// a factor of 131072 stays 131072; a resolution of 32768 would halve it to 65536.
void pointer_set_scale(PointerDevice* device, std::int32_t sx, std::int32_t sy, std::int32_t sz, std::int32_t srx,
                       std::int32_t sry, std::int32_t srz) {
    if (device == nullptr) return;
    const PointerDriverInfo& i = *device->info;
    device->x_scale = apply_range_scale(sx, i.x_resolution, 0);
    device->y_scale = apply_range_scale(sy, i.y_resolution, 0);
    device->z_scale = apply_range_scale(sz, i.z_resolution, 0);
    device->rx_scale = apply_range_scale(srx, i.rx_resolution, 0);
    device->ry_scale = apply_range_scale(sry, i.ry_resolution, 0);
    device->rz_scale = apply_range_scale(srz, i.rz_resolution, 0);
    device->x_offset = device->y_offset = device->z_offset = 0;
    device->rx_offset = device->ry_offset = device->rz_offset = 0;
}

// Rotation scales and offsets are left as they were. For the mouse's x, with limits 320 and -320
// and sx 1000, the span of 640 maps onto 2000, a factor of 3.125, and the offset is -320.
void pointer_set_range_scale(PointerDevice* device, std::int32_t sx, std::int32_t sy, std::int32_t sz) {
    if (device == nullptr) return;
    const PointerDriverInfo& i = *device->info;
    auto half_range = [](std::int32_t max, std::int32_t min) {
        // Subtracted in 64 bits because the span of two 32-bit limits may not fit in 32. The
        // division drops the fraction towards zero.
        return static_cast<std::int32_t>((std::int64_t{min} - max) / 2);
    };
    const bool flat = i.device_code == 2;
    const std::int32_t z_max = flat ? i.y_max : i.z_max, z_min = flat ? i.y_min : i.z_min;
    device->x_scale = range_scale(i.x_max, i.x_min, sx);
    device->y_scale = range_scale(i.y_max, i.y_min, sy);
    device->z_scale = range_scale(z_max, z_min, sz);
    device->x_offset = half_range(i.x_max, i.x_min);
    device->y_offset = half_range(i.y_max, i.y_min);
    device->z_offset = half_range(z_max, z_min);
}

// Does not call the driver. The flags are those of the latest read, whether 2-D or 3-D.
int pointer_last_reading(const PointerDevice* device, PointerReading* reading) {
    if (device == nullptr) return 0;
    if (reading) *reading = device->last;
    return device->last.changed;
}

PointerDevice* open_screen_mouse(const char* name) {
    PointerDevice* device = pointer_open(POINTER_USE_SCREEN_MOUSE, name);
    if (device == nullptr) return nullptr;
    // Comes before settle_new_device; if the scales changed after its reads, the next read would
    // report a jump that never happened.
    pointer_set_range_scale(device, 1000, 1000, 1000);
    settle_new_device(device);
    return device;
}

PointerDevice* open_3d_pointer(const char* name, std::int32_t sx, std::int32_t sy, std::int32_t sz, std::int32_t srx,
                               std::int32_t sry, std::int32_t srz) {
    PointerDevice* device = pointer_open(POINTER_USE_3D, name);
    if (device == nullptr) return nullptr;
    pointer_set_scale(device, sx, sy, sz, srx, sry, srz);
    settle_new_device(device);
    return device;
}

// Pointers returned by earlier opens dangle after this. The exit list holds plain pointers into
// devices, so both are emptied together.
void reset_pointer() {
    g_pointer.close_at_exit.clear();
    g_pointer.devices.clear();
    g_mouse_driver = MouseDriver{};
}

}  // namespace kelvara
