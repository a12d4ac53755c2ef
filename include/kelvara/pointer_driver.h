/* Kelvara pointer drivers: the interface between the program and a loadable
 * driver for a positional input device (a mouse, a 3-D pointer, a head
 * tracker).
 *
 * A driver is a shared library (built with -shared -fPIC) that exports two C
 * symbols:
 *
 *     int kelvara_pointer_driver_abi = KELVARA_POINTER_DRIVER_ABI;
 *     void* kelvara_pointer_driver(uint16_t command, uintptr_t argument, uint16_t mode);
 *
 * The program calls the entry from its main thread only. Commands:
 *
 *   0 init     argument: the use code (2 screen mouse, 48 3-D pointer, 256 head
 *              tracker). Starts the device; returns its PointerDriverInfo, which
 *              must stay valid until command 5, or null when there is no device.
 *   1 reset    restarts the device; returns the info.
 *   2 read     argument: a PointerReading*; mode 2 = 2-D screen read (x, y and
 *              buttons), mode 4 = 3-D read (raw x, y, z, rx, ry, rz, buttons,
 *              gesture, keys, flex values). Fill in raw values only; the program
 *              scales them and works out the deltas and changed flags. A 3-D read
 *              returns null when there is no new data, else the info.
 *   3 control  argument: flags; 1 = apply, with 2 = centre the 2-D position and
 *              4 = zero the 3-D position. Returns the info.
 *   4          reserved, never issued.
 *   5 quit     stops the device. The result is ignored.
 *
 * The program may write the 2-D maxima of the info record (it keeps the record
 * between calls). Resolutions are 16.16 fixed point (65536 = 1.0); rotation
 * values, after the program's scaling, are degrees x 65536. The reading's
 * layout is fixed (138 bytes, 2-byte packing) and checked below.
 *
 * Drivers are looked up by bare file name in the driver directory only: the
 * directory named by KELVARA_DRIVERS, else "drivers" beside the program, else
 * the installed driver directory. See docs/drivers.md.
 */
#ifndef KELVARA_POINTER_DRIVER_H
#define KELVARA_POINTER_DRIVER_H

#include <stddef.h>
#include <stdint.h>

#define KELVARA_POINTER_DRIVER_ABI 1
#define KELVARA_POINTER_DRIVER_ENTRY "kelvara_pointer_driver"
#define KELVARA_POINTER_DRIVER_ABI_SYMBOL "kelvara_pointer_driver_abi"

/* Driver commands. */
#define POINTER_INIT 0
#define POINTER_RESET 1
#define POINTER_READ 2
#define POINTER_CONTROL 3
#define POINTER_QUIT 5

/* Use codes (argument of POINTER_INIT). */
#define POINTER_USE_SCREEN_MOUSE 2
#define POINTER_USE_3D 48
#define POINTER_USE_HEAD_TRACKER 256

/* Read modes. */
#define POINTER_MODE_2D 2
#define POINTER_MODE_3D 4

/* Capability flags. */
#define POINTER_HAS_BUTTONS 0x0007 /* buttons 1-3 */
#define POINTER_HAS_X 0x0008
#define POINTER_HAS_Y 0x0010
#define POINTER_HAS_Z 0x0020
#define POINTER_HAS_RX 0x0040
#define POINTER_HAS_RY 0x0080
#define POINTER_HAS_RZ 0x0100
#define POINTER_HAS_GESTURE 0x0200
#define POINTER_HAS_FLEX 0x0400
#define POINTER_HAS_KEYS 0x0800
#define POINTER_HAS_2D 0x1000

/* Changed flags of a reading. */
#define POINTER_POSITION_CHANGED 0x01
#define POINTER_ROTATION_CHANGED 0x02
#define POINTER_BUTTONS_CHANGED 0x04
#define POINTER_GESTURE_CHANGED 0x08
#define POINTER_KEYS_CHANGED 0x10
#define POINTER_FLEX_CHANGED 0x20

/* Control flags. */
#define POINTER_CONTROL_APPLY 1
#define POINTER_CONTROL_CENTRE_2D 2
#define POINTER_CONTROL_ZERO_3D 4

#define POINTER_MAX_FLEX 16
#define POINTER_GESTURE_NONE 11

#ifdef __cplusplus
namespace kelvara {
extern "C" {
#endif

/* The description a driver returns from init and keeps for the life of the device. */
typedef struct PointerDriverInfo {
    int32_t x_resolution, y_resolution, z_resolution; /* 16.16 world units per raw count */
    int32_t x_max, y_max, z_max;                      /* raw range */
    int32_t x_min, y_min, z_min;
    int32_t rx_resolution, ry_resolution, rz_resolution; /* 16.16 degrees per raw count */
    int32_t rotation_max[3], rotation_min[3];            /* not read by the program */
    int16_t max_2d_x, max_2d_y;                          /* largest 2-D position */
    uint16_t capabilities;                               /* POINTER_HAS_... */
    uint16_t spare1, spare2;                             /* not read by the program */
    uint16_t flex_count;                                 /* flex values a reading carries, <= 16 */
    uint16_t spare3, spare4, spare5;                     /* not read by the program */
    uint16_t device_code; /* 0x20: the glove cursor is driven directly; 2: a 2-D device */
    const char* name;     /* shown by status displays */
} PointerDriverInfo;

#pragma pack(push, 2)
/* One reading, raw from the driver, then scaled by the program. */
typedef struct PointerReading {
    int32_t x, y, z;       /* offset 0 */
    int32_t dx, dy, dz;    /* 12: change since the previous reading */
    int32_t rx, ry, rz;    /* 24: degrees x 65536 after scaling */
    int32_t drx, dry, drz; /* 36 */
    uint16_t buttons;      /* 48 */
    int16_t gesture;       /* 50: POINTER_GESTURE_NONE = none */
    int16_t keys;          /* 52: keypad code */
    int16_t flex[POINTER_MAX_FLEX]; /* 54 */
    uint16_t changed;      /* 86: POINTER_..._CHANGED */
    uint16_t matrix_valid; /* 88 */
    int32_t matrix[4][3];  /* 90: 3 x 3 rotation (29 fraction bits), then translation */
} PointerReading;
#pragma pack(pop)

typedef void* (*PointerDriverEntry)(uint16_t command, uintptr_t argument, uint16_t mode);

#ifdef __cplusplus
}  /* extern "C" */
}  /* namespace kelvara */
#endif

#ifdef __cplusplus
#define KELVARA_POINTER_STATIC_ASSERT static_assert
#define KELVARA_POINTER_NS kelvara::
#else
#define KELVARA_POINTER_STATIC_ASSERT _Static_assert
#define KELVARA_POINTER_NS
#endif
KELVARA_POINTER_STATIC_ASSERT(sizeof(KELVARA_POINTER_NS PointerReading) == 138, "a reading is 138 bytes");
KELVARA_POINTER_STATIC_ASSERT(offsetof(KELVARA_POINTER_NS PointerReading, dx) == 12, "dx at 12");
KELVARA_POINTER_STATIC_ASSERT(offsetof(KELVARA_POINTER_NS PointerReading, rx) == 24, "rx at 24");
KELVARA_POINTER_STATIC_ASSERT(offsetof(KELVARA_POINTER_NS PointerReading, drx) == 36, "drx at 36");
KELVARA_POINTER_STATIC_ASSERT(offsetof(KELVARA_POINTER_NS PointerReading, buttons) == 48, "buttons at 48");
KELVARA_POINTER_STATIC_ASSERT(offsetof(KELVARA_POINTER_NS PointerReading, gesture) == 50, "gesture at 50");
KELVARA_POINTER_STATIC_ASSERT(offsetof(KELVARA_POINTER_NS PointerReading, keys) == 52, "keys at 52");
KELVARA_POINTER_STATIC_ASSERT(offsetof(KELVARA_POINTER_NS PointerReading, flex) == 54, "flex values at 54");
KELVARA_POINTER_STATIC_ASSERT(offsetof(KELVARA_POINTER_NS PointerReading, changed) == 86, "changed flags at 86");
KELVARA_POINTER_STATIC_ASSERT(offsetof(KELVARA_POINTER_NS PointerReading, matrix_valid) == 88, "matrix flag at 88");
KELVARA_POINTER_STATIC_ASSERT(offsetof(KELVARA_POINTER_NS PointerReading, matrix) == 90, "matrix at 90");
KELVARA_POINTER_STATIC_ASSERT(offsetof(KELVARA_POINTER_NS PointerDriverInfo, max_2d_x) == 72, "2-D maxima at 72");
KELVARA_POINTER_STATIC_ASSERT(offsetof(KELVARA_POINTER_NS PointerDriverInfo, device_code) == 90, "device code at 90");

#endif /* KELVARA_POINTER_DRIVER_H */
