// Test support: a pointer driver of the test's own whose next 3-D reading is
// whatever the test puts in `table_pointer().raw`, with the capabilities and
// resolutions the test chooses. Opened through pointer_open_entry, so the
// device is read, scaled and flagged exactly as a real driver's would be.
#pragma once

#include "devices/pointer.h"

namespace kelvara::testing_support {

struct TablePointer {
    PointerDriverInfo info{};
    PointerReading raw{};
    bool new_data = true;
    int quits = 0;
};
inline TablePointer& table_pointer() {
    static TablePointer t;
    return t;
}

inline void* table_pointer_entry(uint16_t command, uintptr_t argument, uint16_t mode) {
    TablePointer& t = table_pointer();
    if (command == POINTER_QUIT) ++t.quits;
    if (command == POINTER_READ && mode == POINTER_MODE_3D) {
        if (!t.new_data) return nullptr;
        *reinterpret_cast<PointerReading*>(argument) = t.raw;
    }
    return &t.info;
}

// A 3-D device with every capability of a glove, one raw count per world unit
// and per degree x 65536 (resolutions 1.0, raw angles already in Angle units
// once scaled by 1.0), ten flex values, and the given device code.
inline PointerDriverInfo glove_like_info(uint16_t device_code = 0) {
    PointerDriverInfo info{};
    info.x_resolution = info.y_resolution = info.z_resolution = 65536;
    info.rx_resolution = info.ry_resolution = info.rz_resolution = 65536;
    info.x_max = info.y_max = info.z_max = 1000;
    info.x_min = info.y_min = info.z_min = -1000;
    info.capabilities = POINTER_HAS_BUTTONS | POINTER_HAS_X | POINTER_HAS_Y | POINTER_HAS_Z | POINTER_HAS_RX |
                        POINTER_HAS_RY | POINTER_HAS_RZ | POINTER_HAS_GESTURE | POINTER_HAS_FLEX |
                        POINTER_HAS_KEYS;
    info.flex_count = 10;
    info.device_code = device_code;
    info.name = "table glove";
    return info;
}

// Opens the table driver with a use code; every scale 1.0 so raw values are
// world units and Angles as given.
inline PointerDevice* open_table_pointer(int use_code, const PointerDriverInfo& info) {
    TablePointer& t = table_pointer();
    t = TablePointer{};
    t.info = info;
    clear_reading(&t.raw);
    t.raw.gesture = POINTER_GESTURE_NONE;
    PointerDevice* device = pointer_open_entry(use_code, table_pointer_entry, "table");
    if (device) pointer_set_scale(device, 65536, 65536, 65536, 65536, 65536, 65536);
    return device;
}

}  // namespace kelvara::testing_support
