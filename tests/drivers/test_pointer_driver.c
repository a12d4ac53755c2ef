/* A loadable pointer driver for the tests: a 3-D pointer whose raw x counts
 * the reads, with one button that is down on every second read. It counts the
 * commands it receives in exported counters, so a test can see that the
 * program reached it only through its entry. */
#include <kelvara/pointer_driver.h>

int kelvara_pointer_driver_abi = KELVARA_POINTER_DRIVER_ABI;
int test_driver_inits = 0;
int test_driver_reads = 0;
int test_driver_quits = 0;

static PointerDriverInfo info = {
    .x_resolution = 2 * 65536, .y_resolution = 65536, .z_resolution = 65536,
    .x_max = 100, .y_max = 100, .z_max = 100,
    .x_min = -100, .y_min = -100, .z_min = -100,
    .max_2d_x = 320, .max_2d_y = 200,
    .capabilities = POINTER_HAS_X | POINTER_HAS_Y | 0x1 | POINTER_HAS_2D,
    .device_code = 7,
    .name = "Test Pointer Driver",
};

void* kelvara_pointer_driver(uint16_t command, uintptr_t argument, uint16_t mode) {
    switch (command) {
    case POINTER_INIT:
        ++test_driver_inits;
        return argument == POINTER_USE_HEAD_TRACKER ? (void*)0 : &info;
    case POINTER_READ: {
        PointerReading* r = (PointerReading*)argument;
        ++test_driver_reads;
        r->x = test_driver_reads;
        r->y = mode == POINTER_MODE_2D ? 50 : -3;
        r->buttons = (uint16_t)(test_driver_reads % 2 == 0 ? 1 : 0);
        return &info;
    }
    case POINTER_QUIT:
        ++test_driver_quits;
        return 0;
    default:
        return &info;
    }
}
