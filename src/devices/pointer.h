// Pointer devices: the one way in for every input device that has a position.
// A device is a driver entry (commands 0 to 5 of include/kelvara/pointer_driver.h)
// with its description record; it is opened by name, read as a 2-D screen
// pointer or as a 3-D device (position, rotation, buttons, gesture, keys, finger
// flex values), and its 3-D values are scaled into world units and angles.
//
// Built-in drivers: "mouse" (the DOS mouse driver functions of
// platform/mouse.h) and "pglove" (the Power Glove of devices/glove.h). Any
// other name is a loadable driver library, looked up by bare file name in the
// driver directory only (platform/driver_library.h). Every driver,
// built in or loaded, is called only through its entry.
//
// Scaling of one axis: ((raw + offset) x scale) >> 16, rounded half up, from a
// 64-bit product; scales are 16.16.
//
// Everything here runs in the main program. This module must not draw, read the
// keyboard or touch the world; it reads the video driver's screen size only to
// set the 2-D range of a newly opened device.
#pragma once

#include <cstdint>
#include <string>

#include "kelvara/pointer_driver.h"
#include "math/matrix.h"

namespace kelvara {

struct PointerDevice {
    PointerDriverEntry entry = nullptr;
    PointerDriverInfo* info = nullptr;
    // Scales are 16.16: a new device has 1.0 everywhere, and every offset 0.
    std::int32_t x_scale = 65536, y_scale = 65536, z_scale = 65536;
    std::int32_t x_offset = 0, y_offset = 0, z_offset = 0;
    std::int32_t rx_scale = 65536, ry_scale = 65536, rz_scale = 65536;
    std::int32_t rx_offset = 0, ry_offset = 0, rz_offset = 0;
    std::int16_t last_2d_x = 0, last_2d_y = 0;
    PointerReading last{};
    std::string name;  // as opened
};

// Opens the device named `name` with the use code (POINTER_USE_...). Logs
// "pointer init: %d %s\n". "mouse" and "pglove" (any case) are the built-in
// drivers; any other name is a driver library. Null for a null name, a driver
// that cannot be found or loaded, and a driver that reports no device.
PointerDevice* pointer_open(int use_code, const char* name);
// Opens a device on a driver entry of the program's own (built-in drivers, tests).
PointerDevice* pointer_open_entry(int use_code, PointerDriverEntry entry, const char* name);
// Entry command 5. The record stays valid (devices live until program exit).
void pointer_close(PointerDevice* device);

// The 3-D read, scaled; returns the changed flags (0 for a null device or
// reading, or when the driver has no new data: the reading then holds the last
// values with no changed flags).
int pointer_read(PointerDevice* device, PointerReading* reading);
// The 2-D read; any output may be null. 0 for a null device or one that cannot
// be read as a 2-D screen pointer.
int pointer_read_2d(PointerDevice* device, int* x, int* y, unsigned* buttons);
// Writes the 2-D maxima into the info, centres the 2-D position (control 3),
// then reads once in 2-D so that the next read reports only real motion.
void pointer_set_2d_range(PointerDevice* device, int max_x, int max_y);
// Position and rotation scales from six 16.16 factors and the driver's
// resolutions; every offset becomes 0.
void pointer_set_scale(PointerDevice* device, std::int32_t sx, std::int32_t sy, std::int32_t sz,
                       std::int32_t srx, std::int32_t sry, std::int32_t srz);
// Scales that map each axis's raw span (max - min) onto 2 s, offsets (min - max) / 2;
// z takes y's range on a 2-D device (device code 2).
void pointer_set_range_scale(PointerDevice* device, std::int32_t sx, std::int32_t sy, std::int32_t sz);
// A copy of the stored reading; returns its changed flags (0 for a null device).
int pointer_last_reading(const PointerDevice* device, PointerReading* reading);
// All zero but an identity rotation.
void clear_reading(PointerReading* reading);
// The reading's matrix as a Matrix, and back. The reading is packed, so its
// matrix is reached only through these (never by pointer or reference).
void reading_matrix(const PointerReading& reading, Matrix& matrix);
void set_reading_matrix(PointerReading& reading, const Matrix& matrix);

// Start-up's two sequences. Both register the device for a pointer_close at
// program exit (through the timer's exit-routine hook) and leave its first
// real reading reporting only real changes.
PointerDevice* open_screen_mouse(const char* name);
PointerDevice* open_3d_pointer(const char* name, std::int32_t sx, std::int32_t sy, std::int32_t sz,
                               std::int32_t srx, std::int32_t sry, std::int32_t srz);

// The built-in mouse driver's entry ("pglove" is glove_driver_entry of devices/glove.h).
PointerDriverEntry mouse_driver_entry();

// Closes nothing, forgets every device, resets the built-in mouse driver (tests).
void reset_pointer();

}  // namespace kelvara
