#include "app/tasks.h"

#include "app/shell_state.h"
#include "devices/timer.h"
#include "files/scan.h"
#include "files/world_contents.h"
#include "world/object.h"
#include "world/segment.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

namespace kelvara {

namespace {

void default_show_message(const char* text) { std::fprintf(stderr, "%s\n", text); }
uint16_t default_read_key() { return 0; }

struct TaskState {
    TaskList main_tasks = nullptr;
    Task* current = nullptr;
    TaskPopupHooks popups{default_show_message, default_read_key};
};
TaskState g_tasks;

// Splits a parameter word name;rest at its first ";".
void split_parameter(const void* parameter, std::string& name, std::string& rest) {
    std::string_view text = parameter ? static_cast<const char*>(parameter) : "";
    std::size_t semicolon = text.find(';');
    name = std::string(text.substr(0, semicolon));
    rest = semicolon == std::string_view::npos ? std::string() : std::string(text.substr(semicolon + 1));
}

// Allocates a built-in function's data into the current task's slot; null
// (nothing stored) when memory runs out or no task is being created.
template <class Data>
Data* new_task_data() {
    if (!current_task()) return nullptr;
    auto* data = new (std::nothrow) Data;
    if (!data) return nullptr;
    set_current_task_data(data, [](void* p) { delete static_cast<Data*>(p); });
    return data;
}

// ---- spinner ----------------------------------------------------------------------

constexpr int SPINNER_MAX_COLOURS = 100;

struct SpinnerData {
    NamedEntry* entry = nullptr;  // the name's entry; its value is the object (0 once deleted)
    int16_t polygon_count = 0;    // of the object's current representation at creation
    int16_t colour_count = 0;
    SurfaceColor colours[SPINNER_MAX_COLOURS] = {};
};

void spinner_create(void* parameter) {
    auto* data = new_task_data<SpinnerData>();
    if (!data) return;

    std::string name, colours;
    split_parameter(parameter, name, colours);
    // The pieces between commas; empty pieces are skipped, as a token split does.
    std::size_t start = 0;
    while (start <= colours.size() && data->colour_count < SPINNER_MAX_COLOURS) {
        std::size_t comma = colours.find(',', start);
        std::string_view piece = std::string_view(colours).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!piece.empty()) {
            data->colours[data->colour_count++] = static_cast<SurfaceColor>(parse_c_unsigned(piece));
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }

    data->entry = find_name_entry(named_objects(), name);
    auto* object = data->entry ? reinterpret_cast<WorldObject*>(data->entry->value) : nullptr;
    if (object) get_object_counts(object, nullptr, &data->polygon_count);
}

void spinner_run(int32_t now, int32_t period) {
    auto* data = current_task() ? static_cast<SpinnerData*>(current_task()->data) : nullptr;
    if (!data || !data->entry) return;
    auto* object = reinterpret_cast<WorldObject*>(data->entry->value);
    // Without colours or with a period of 0 there is no phase: nothing changes.
    if (!object || data->colour_count <= 0 || period == 0) return;
    int64_t count = data->colour_count;
    // Floor modulo, so that a tick count past 2^31 (negative as signed) still
    // indexes the list; 64 bits so that no quotient overflows.
    int64_t phase = (static_cast<int64_t>(now) / period) % count;
    if (phase < 0) phase += count;
    for (int16_t i = 0; i < data->polygon_count; ++i) {
        // Polygons beyond the current representation's count are refused by
        // set_polygon_color, so a representation with fewer polygons is safe.
        set_polygon_color(object, i, data->colours[(phase + i) % count]);
    }
    shell().redraw_needed = 1;
}

// ---- sculspin ----------------------------------------------------------------------

struct SculspinData {
    NamedEntry* entry = nullptr;  // the name's entry; the segment is read from its object
    Angle rx = 0, ry = 0, rz = 0;
};

void sculspin_create(void* parameter) {
    auto* data = new_task_data<SculspinData>();
    if (!data) return;

    std::string name, angles;
    split_parameter(parameter, name, angles);
    // Numbers not given stay 0.
    float rx = 0, ry = 0, rz = 0;
    scan_pattern(angles, "%f,%f,%f", {rx, ry, rz});
    data->rx = truncate_to_int32(static_cast<double>(rx) * 65536.0);
    data->ry = truncate_to_int32(static_cast<double>(ry) * 65536.0);
    data->rz = truncate_to_int32(static_cast<double>(rz) * 65536.0);

    data->entry = find_name_entry(named_objects(), name);
    auto* object = data->entry ? reinterpret_cast<WorldObject*>(data->entry->value) : nullptr;
    // The object must have a segment at creation (fixed objects cannot turn).
    if (!object || !get_object_segment(object)) data->entry = nullptr;
}

void sculspin_run() {
    auto* data = current_task() ? static_cast<SculspinData*>(current_task()->data) : nullptr;
    if (!data || !data->entry) return;
    auto* object = reinterpret_cast<WorldObject*>(data->entry->value);
    Segment* segment = object ? get_object_segment(object) : nullptr;
    if (!segment) return;
    rotate_segment_by(segment, data->rx, data->ry, data->rz, ROT_STANDARD);
    update_segment(segment);
    shell().redraw_needed = 1;
}

void start_task_from_statement(TaskFunction function, int32_t period, const char* parameter) {
    // The parameter word is only valid during the creation call.
    add_task(main_tasks(), function, period, const_cast<char*>(parameter));
}

}  // namespace

TaskList& main_tasks() { return g_tasks.main_tasks; }

Task* add_task(TaskList& list, TaskFunction function, int32_t period, void* parameter) {
    Task* task = new (std::nothrow) Task;
    if (!task) return nullptr;
    int32_t now = static_cast<int32_t>(timer_ticks());
    task->function = function;
    task->period = period;
    task->last_run = 0;
    task->next_run = now;
    task->next = list;
    list = task;
    g_tasks.current = task;
    if (function) function(0, parameter, now, period);
    return task;
}

void run_tasks(TaskList list) { run_tasks_at(list, static_cast<int32_t>(timer_ticks())); }

void run_tasks_at(TaskList list, int32_t now) {
    for (Task* task = list; task; task = task->next) {
        g_tasks.current = task;
        if (task->function && task->next_run <= now) {
            // Wraps modulo 2^32 like the 32-bit tick count itself.
            task->next_run = static_cast<int32_t>(static_cast<uint32_t>(now) +
                                                  static_cast<uint32_t>(task->period));
            task->function(1, nullptr, now, task->period);
            task->last_run = now;
        }
    }
}

Task* current_task() { return g_tasks.current; }

void** task_data(Task* task) { return task ? &task->data : nullptr; }

void set_current_task_data(void* data, void (*release)(void*)) {
    Task* task = current_task();
    if (!task) return;
    if (task->data && task->release) task->release(task->data);
    task->data = data;
    task->release = release;
}

void free_task_list(TaskList& list) {
    while (list) {
        Task* next = list->next;
        if (list->data && list->release) list->release(list->data);
        if (g_tasks.current == list) g_tasks.current = nullptr;
        delete list;
        list = next;
    }
}

void set_task_popup_hooks(const TaskPopupHooks& hooks) {
    g_tasks.popups.show_message = hooks.show_message ? hooks.show_message : default_show_message;
    g_tasks.popups.read_key = hooks.read_key ? hooks.read_key : default_read_key;
}

const TaskPopupHooks& task_popup_hooks() { return g_tasks.popups; }

int16_t ticker(int16_t, void*, int32_t, int32_t) {
    std::fputc('.', stdout);
    std::fflush(stdout);
    return 0;
}

int16_t spinner(int16_t command, void* parameter, int32_t now, int32_t period) {
    if (command == 0) spinner_create(parameter);
    else if (command == 1) spinner_run(now, period);
    return 0;
}

int16_t sculspin(int16_t command, void* parameter, int32_t, int32_t) {
    if (command == 0) sculspin_create(parameter);
    else if (command == 1) sculspin_run();
    return 0;
}

int16_t clickfn(int16_t command, void* parameter, int32_t, int32_t) {
    if (command == 2 || command == 3) {
        unsigned value = parameter ? *static_cast<const uint16_t*>(parameter) : 0;
        char text[32];
        std::snprintf(text, sizeof text, command == 3 ? "button %u" : "key %u", value);
        g_tasks.popups.show_message(text);
        if (command == 2) g_tasks.popups.read_key();
    }
    shell().redraw_needed = 1;
    shell().background_restore_needed = 1;
    return 1;
}

void install_task_functions() {
    register_function("ticker", ticker);
    register_function("spinner", spinner);
    register_function("sculspin", sculspin);
    register_function("clickfn", clickfn);
    set_task_start_hook(start_task_from_statement);
}

void reset_tasks() {
    free_task_list(g_tasks.main_tasks);
    g_tasks = TaskState{};
}

}  // namespace kelvara
