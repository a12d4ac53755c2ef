// Task scheduler and the built-in task functions: periodic functions that
// world files start with the `task` statement and run from the main loop, and
// the same functions serving as actions of key bindings and control regions.
//
// Every built-in function has one calling convention (`TaskFunction`, defined
// with the function table in files/statements.h) and a command code:
//   0  creation (add_task, once): parameter = the statement's parameter word
//   1  due run (run_tasks):       parameter = null, now = time of this run
//   2  key binding:               parameter = pointer to a uint16_t
//   3  control region:            parameter = pointer to a uint16_t
//
// This module must not draw or read keys itself: clickfn reaches the popups
// through `TaskPopupHooks`, which the user-interface layer fills.
#pragma once

#include "files/statements.h"

#include <cstdint>

namespace kelvara {

struct Task {
    TaskFunction function = nullptr;  // called with 0 at creation, 1 when due
    void* data = nullptr;             // the function's private data; null at creation
    void (*release)(void*) = nullptr; // frees `data` when the list is freed (set with the data)
    int32_t period = 0;               // ticks between runs
    int32_t last_run = 0;             // time of the last run; 0 at creation
    int32_t next_run = 0;             // due at or after this time; the creation time at creation
    Task* next = nullptr;
};

// A task list is a pointer to its first task; null when empty.
using TaskList = Task*;

// The program's task list, run by the main loop once per pass.
TaskList& main_tasks();

// Creates a task at the head of `list`, makes it current and, when `function`
// is not null, calls it with command 0, `parameter`, the current time and the
// period. Returns the task, or null (nothing started) when memory runs out.
Task* add_task(TaskList& list, TaskFunction function, int32_t period, void* parameter);

// Runs every due task of the list once, from the head: a task is due when
// next_run <= now (signed 32-bit); it is then rescheduled to now + period
// before its function is called, so a late task does not catch up.
void run_tasks(TaskList list);
// The same with an explicit time (the main loop uses the timer's tick count).
void run_tasks_at(TaskList list, int32_t now);

// The task whose function is being called (creation or due run).
Task* current_task();
// The task's data slot; the function stores its private data there.
void** task_data(Task* task);
// Stores data in the current task's slot together with the routine that frees it.
void set_current_task_data(void* data, void (*release)(void*));

// Frees every task of a list (and their data) and empties it.
void free_task_list(TaskList& list);

// Popup primitives used by clickfn. Defaults: the message goes to the
// standard error stream and read_key returns 0 at once, so nothing blocks
// before the user-interface layer installs the real ones.
struct TaskPopupHooks {
    void (*show_message)(const char* text);
    uint16_t (*read_key)();
};
void set_task_popup_hooks(const TaskPopupHooks& hooks);
const TaskPopupHooks& task_popup_hooks();

// The built-in functions of the function table.
int16_t ticker(int16_t command, void* parameter, int32_t now, int32_t period);
int16_t spinner(int16_t command, void* parameter, int32_t now, int32_t period);
int16_t sculspin(int16_t command, void* parameter, int32_t now, int32_t period);
int16_t clickfn(int16_t command, void* parameter, int32_t now, int32_t period);

// Enters ticker, spinner, sculspin and clickfn into the function table and
// makes the `task` statement start its tasks on `main_tasks()`. Start-up calls
// this once before it reads the configuration file.
void install_task_functions();

// Frees the main task list and restores the initial state (tests).
void reset_tasks();

}  // namespace kelvara
