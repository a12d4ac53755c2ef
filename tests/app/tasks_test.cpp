// The task scheduler and the built-in task functions, run under the virtual
// clock: due times, late tasks, statement order, spinner phases, sculspin
// turning and clickfn's messages.
#include "app/tasks.h"

#include "devices/timer.h"
#include "files/world_file_fixture.h"
#include "platform/clock.h"

#include <string>
#include <vector>

namespace kelvara {
namespace {

// One record for each call of task_a or task_b. The raw pointer is kept to compare identity, while
// the text is copied during the call, so it can be checked later whatever becomes of the
// parameter's storage.
struct TaskRun {
    std::string who;
    // 0 marks the creation call and 1 a run that was due.
    int16_t command;
    int32_t now, period;
    void* parameter;
    std::string text;  // the parameter word of a creation call
};
std::vector<TaskRun> g_runs;
Task* g_seen_task = nullptr;
// Starts non-null, so a nullptr found here later must have been written by task_a's creation call.
void* g_seen_data = reinterpret_cast<void*>(1);

int16_t task_a(int16_t command, void* parameter, int32_t now, int32_t period) {
    if (command == 0) {
        // Read inside the creation call, before add_task has returned, to show that the new task
        // is already the current one.
        g_seen_task = current_task();
        g_seen_data = *task_data(current_task());
    }
    // The parameter is treated as text only in the creation call, and a null one is stored as "",
    // because building a std::string from a null pointer is undefined.
    g_runs.push_back({"a", command, now, period, parameter,
                      command == 0 && parameter ? static_cast<const char*>(parameter) : ""});
    return 0;
}

int16_t task_b(int16_t command, void* parameter, int32_t now, int32_t period) {
    g_runs.push_back({"b", command, now, period, parameter,
                      command == 0 && parameter ? static_cast<const char*>(parameter) : ""});
    return 0;
}

std::vector<std::string> g_messages;
int g_keys_read = 0;
void record_message(const char* text) { g_messages.push_back(text); }
uint16_t record_read_key() {
    // Answers at once and counts the call, so code that waits for a key cannot block the test.
    ++g_keys_read;
    return 13;
}

class TasksTest : public WorldFileTest {
protected:
    void SetUp() override {
        WorldFileTest::SetUp();
        reset_tasks();
        g_runs.clear();
        g_messages.clear();
        g_keys_read = 0;
        g_seen_task = nullptr;
        // The clock becomes virtual before the timer starts, so ticks pass only when a test
        // advances them.
        set_clock_mode(ClockMode::VIRTUAL);
        start_plain_timer();
        install_task_functions();
        // Functions must be registered before a test reads its task statements, which refer to
        // them by name; a statement with an unknown name creates no run.
        register_function("task_a", task_a);
        register_function("task_b", task_b);
        set_task_popup_hooks({record_message, record_read_key});
    }
    void TearDown() override {
        reset_tasks();
        reset_timer();
        reset_clock();
        WorldFileTest::TearDown();
    }

    // Advances the virtual clock to the tick count `tick`.
    static void clock_to(uint32_t tick) {
        // Ticks are unsigned, so going backwards would wrap: from tick 5 to tick 3 would advance
        // 4294967294 ticks. With the guard, an earlier tick fails the assertion below instead.
        // That assertion leaves only this helper, not the calling test.
        if (tick > timer_ticks()) advance_virtual_ticks(tick - timer_ticks());
        ASSERT_EQ(timer_ticks(), tick);
    }

    static std::vector<int32_t> due_runs() {
        std::vector<int32_t> times;
        for (const TaskRun& r : g_runs) {
            // Creation calls are left out; they have command 0.
            if (r.command == 1) times.push_back(r.now);
        }
        return times;
    }

    static std::vector<SurfaceColor> colours(const char* name) {
        return polygon_colours(find_named_object(name));
    }
};

TEST_F(TasksTest, CreationCallsTheFunctionWithCommandZero) {
    // A start away from tick 0 makes the creation time distinguishable from fields that are simply
    // zero.
    clock_to(100);
    char word[] = "param";
    Task* task = add_task(main_tasks(), task_a, 10, word);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(main_tasks(), task);
    EXPECT_EQ(current_task(), task);
    EXPECT_EQ(g_seen_task, task);
    EXPECT_EQ(g_seen_data, nullptr);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(g_runs[0].command, 0);
    EXPECT_EQ(g_runs[0].now, 100);
    EXPECT_EQ(g_runs[0].period, 10);
    // Compares pointers, not text: the function receives the caller's own buffer.
    EXPECT_EQ(g_runs[0].parameter, word);
    // The first run is due at the creation tick itself, not one period later.
    EXPECT_EQ(task->next_run, 100);
    EXPECT_EQ(task->last_run, 0);
}

TEST_F(TasksTest, LateTasksDoNotCatchUp) {
    clock_to(100);
    Task* task = add_task(main_tasks(), task_a, 10, nullptr);
    // The next run is counted from the actual run, not from the missed due time. The run at 100
    // sets 110, so 105 and 109 are too early; 125 is late and sets 135, not 120 or 130. The second
    // pass at 135 finds 145 already set, and 145 then sets 155.
    const uint32_t passes[] = {100, 105, 109, 125, 130, 134, 135, 135, 144, 145};
    for (uint32_t tick : passes) {
        clock_to(tick);
        run_tasks(main_tasks());
    }
    EXPECT_EQ(due_runs(), (std::vector<int32_t>{100, 125, 135, 145}));
    EXPECT_EQ(task->last_run, 145);
    EXPECT_EQ(task->next_run, 155);
    for (const TaskRun& r : g_runs) {
        if (r.command == 1) {
            EXPECT_EQ(r.parameter, nullptr);
            EXPECT_EQ(r.period, 10);
        }
    }
}

TEST_F(TasksTest, DueTimesCompareAsSignedNumbers) {
    // A list of the test's own, separate from main_tasks(), so the test frees it at the end.
    Task* list = nullptr;
    add_task(list, task_a, 0, nullptr);  // created at tick 0
    // Compared as unsigned numbers, -5 would be 4294967291 and the task would wrongly be due.
    run_tasks_at(list, -5);             // before its creation time as signed numbers
    EXPECT_TRUE(due_runs().empty());
    run_tasks_at(list, 0);
    run_tasks_at(list, 0);  // a period of 0 runs once per pass
    EXPECT_EQ(due_runs(), (std::vector<int32_t>{0, 0}));
    // next_run wraps with the 32-bit tick count.
    list->period = 100;
    // The sum is 90 past INT32_MAX. The first step beyond the maximum lands on INT32_MIN, which
    // leaves 89 more.
    run_tasks_at(list, INT32_MAX - 10);
    EXPECT_EQ(list->next_run, INT32_MIN + 89);
    free_task_list(list);
    EXPECT_EQ(list, nullptr);
}

TEST_F(TasksTest, TasksRunInTheReverseOfTheirStatementOrder) {
    read_text("task task_a 5 first\ntask task_b 5 second\ntask nosuch 5 x\n");
    // Creation calls happen in file order, and the statement naming nosuch leaves no third record.
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(g_runs[0].text, "first");
    EXPECT_EQ(g_runs[1].text, "second");
    g_runs.clear();
    // The pass starts with the task added last, so task_b comes before task_a.
    run_tasks(main_tasks());
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(g_runs[0].who, "b");
    EXPECT_EQ(g_runs[1].who, "a");
}

TEST_F(TasksTest, NullFunctionsAreNeverCalled) {
    // A task without a function is still created, so both the creation call and the later pass
    // have a null pointer to skip.
    Task* task = add_task(main_tasks(), nullptr, 1, nullptr);
    ASSERT_NE(task, nullptr);
    run_tasks(main_tasks());
    EXPECT_EQ(task->last_run, 0);
}

TEST_F(TasksTest, SpinnerPhases) {
    read_text("object wheel=fan\ntask spinner 10 wheel;1,2,3\n");
    EXPECT_EQ(colours("wheel"), (std::vector<SurfaceColor>{1, 2, 3, 1}));  // the file's own
    struct Case {
        uint32_t tick;
        std::vector<SurfaceColor> expected;
    };
    // The phase is the tick divided by the period, and polygon i takes colour (i + phase) mod 3.
    // At tick 10 the phase is 1, so the polygons get colours 2, 3, 1 and again 2: the fourth
    // polygon wraps round the list of three.
    const Case cases[] = {
        {0, {1, 2, 3, 1}},   // phase 0
        {10, {2, 3, 1, 2}},  // phase 1
        {20, {3, 1, 2, 3}},  // phase 2
        {35, {1, 2, 3, 1}},  // phase 3 mod 3 = 0
    };
    // The file's own colours equal those of phase 0, so one polygon is spoiled first; otherwise
    // the pass at tick 0 could do nothing and still match.
    set_polygon_color(find_named_object("wheel"), 0, 9);
    for (const Case& c : cases) {
        clock_to(c.tick);
        // Cleared before each pass, so the flag found afterwards was set by that pass.
        shell().redraw_needed = 0;
        run_tasks(main_tasks());
        EXPECT_EQ(colours("wheel"), c.expected) << c.tick;
        EXPECT_EQ(shell().redraw_needed, 1);
    }
}

TEST_F(TasksTest, SpinnerColourWordsInCNotation) {
    // The empty word between the commas is skipped and 017 is octal, 15. That leaves three colours
    // for four polygons, so the last polygon repeats the first colour.
    read_text("object w=fan\ntask spinner 1 w;0x10FF,,017,300\n");
    run_tasks(main_tasks());
    EXPECT_EQ(colours("w"), (std::vector<SurfaceColor>{0x10FF, 15, 300, 0x10FF}));
}

TEST_F(TasksTest, SpinnerDefinedBeforeItsObjectDoesNothing) {
    // The object is looked up when the task is created, and a later object of that name is not
    // picked up. Had it been, phase 3 mod 2 = 1 would have given 6, 5, 6, 5.
    read_text("task spinner 1 late;5,6\nobject late=fan\n");
    clock_to(3);
    run_tasks(main_tasks());
    EXPECT_EQ(colours("late"), (std::vector<SurfaceColor>{1, 2, 3, 1}));
}

TEST_F(TasksTest, SpinnerCasesWithoutAPhaseDoNothing) {
    read_text(
        "object w=fan\n"
        "task spinner 5 w\n"      // no colour list
        "task spinner 5 w;\n"     // an empty one
        "task spinner 0 w;7,8\n"  // a period of 0
        "task spinner 5 nobody;7,8\n");
    // Cleared after the statements are read, so only the pass could set it. One redraw request
    // from any of the four tasks would fail the test.
    shell().redraw_needed = 0;
    run_tasks(main_tasks());
    EXPECT_EQ(colours("w"), (std::vector<SurfaceColor>{1, 2, 3, 1}));
    EXPECT_EQ(shell().redraw_needed, 0);
}

TEST_F(TasksTest, SpinnerSurvivesASmallerRepresentation) {
    read_text("object w=fan\ntask spinner 1 w;7,8\n");
    // The task was created while the object had four polygons. The pass has to go by the current
    // representation, or it would write colours to polygons that are not there.
    WorldObject* object = find_named_object("w");
    // A new current representation with one polygon instead of four.
    ASSERT_NE(add_representation(object, 0, 3, 1), nullptr);
    // The three vertices come before the polygon, whose points refer to them by index 0 to 2.
    add_vertex(object, 0, 0, 0);
    add_vertex(object, 1, 0, 0);
    add_vertex(object, 0, 1, 0);
    Polygon* polygon = add_polygon(object, 4, 3);
    for (int16_t i = 0; i < 3; ++i) add_polygon_point(object, polygon, i);
    finish_object(object);
    run_tasks(main_tasks());
    EXPECT_EQ(colours("w"), (std::vector<SurfaceColor>{7}));
}

TEST_F(TasksTest, SpinnerPhaseAfterTheTickCountTurnsNegative) {
    read_text("object w=fan\ntask spinner 1 w;1,2,3\n");
    run_tasks_at(main_tasks(), -1);  // not due: created at 0
    run_tasks_at(main_tasks(), 0);
    run_tasks_at(main_tasks(), INT32_MIN);  // next_run 1 is later as a signed number
    EXPECT_EQ(colours("w"), (std::vector<SurfaceColor>{1, 2, 3, 1}));
    // Makes the task due again without running through two thousand million ticks. The remainder
    // matters here: the C++ % operator gives -1 for this tick, which cannot index the colour list,
    // so the phase has to be brought into 0 to 2.
    main_tasks()->next_run = INT32_MIN;
    run_tasks_at(main_tasks(), INT32_MIN + 1);  // -2147483647 = -715827883 x 3 + 2: phase 2
    EXPECT_EQ(colours("w"), (std::vector<SurfaceColor>{3, 1, 2, 3}));
}

TEST_F(TasksTest, SculspinTurnsAtEveryPassWhenTheClockMoved) {
    read_text("object top=square\ntask sculspin 1 top;0,5,0\n");
    Segment* segment = get_object_segment(find_named_object("top"));
    ASSERT_NE(segment, nullptr);
    for (uint32_t tick = 0; tick < 3; ++tick) {
        clock_to(tick);
        run_tasks(main_tasks());
        run_tasks(main_tasks());  // the clock has not moved: no second turn
    }
    Angle rx, ry, rz;
    get_segment_world_angles(segment, &rx, &ry, &rz);
    // One turn at each of ticks 0, 1 and 2 gives 3 x 5 = 15 degrees, with 65536 units to a degree.
    // A second turn in each tick would give 30. The tolerance of 64 units is about a thousandth of
    // a degree.
    EXPECT_NEAR(ry, 15 * 65536, 64);
    EXPECT_NEAR(rx, 0, 64);
    EXPECT_NEAR(rz, 0, 64);
}

TEST_F(TasksTest, SculspinWithFewerNumbersTurnsOnlyAboutThoseGiven) {
    // Numbers that are not given count as no turn: a turns about x alone, and b, with no list,
    // stays still.
    read_text("object a=square\nobject b=square\ntask sculspin 1 a;10\ntask sculspin 1 b\n");
    run_tasks(main_tasks());
    Angle rx, ry, rz;
    get_segment_world_angles(get_object_segment(find_named_object("a")), &rx, &ry, &rz);
    EXPECT_NEAR(rx, 10 * 65536, 64);
    EXPECT_NEAR(ry, 0, 64);
    get_segment_world_angles(get_object_segment(find_named_object("b")), &rx, &ry, &rz);
    EXPECT_NEAR(rx, 0, 64);
}

TEST_F(TasksTest, SculspinCannotTurnFixedOrForgottenObjects) {
    read_text(
        "object f=square 1,1,1 0,0,0 0,0,0 0 none fixed\ntask sculspin 1 f;0,5,0\n"
        "object g=square\ntask sculspin 1 g;0,5,0\n");
    WorldObject* g = find_named_object("g");
    // Fetched before the object is forgotten, so that its angle can still be read afterwards. The
    // task already exists by then and must notice at its next pass that its object is gone.
    Segment* segment = get_object_segment(g);
    forget_named_object(g);
    shell().redraw_needed = 0;
    run_tasks(main_tasks());
    // Covers both tasks: neither the fixed object nor the forgotten one may ask for a redraw.
    EXPECT_EQ(shell().redraw_needed, 0);
    Angle rx, ry, rz;
    get_segment_world_angles(segment, &rx, &ry, &rz);
    EXPECT_EQ(ry, 0);
}

TEST_F(TasksTest, ClickfnFromAKeyWaitsFromARegionDoesNot) {
    // The key code in the statement is hexadecimal without a prefix, so 3b00 matches 0x3B00 below.
    read_text("key 3b00 clickfn 7\ncontrol 0,0,10,10 1 clickfn 3\n");
    shell().redraw_needed = 0;
    shell().background_restore_needed = 0;
    EXPECT_TRUE(run_key_binding(0x3B00));
    EXPECT_EQ(g_messages, std::vector<std::string>{"key 7"});
    EXPECT_EQ(g_keys_read, 1);
    EXPECT_EQ(shell().redraw_needed, 1);
    EXPECT_EQ(shell().background_restore_needed, 1);

    EXPECT_TRUE(run_control_region(5, 5, 1));
    EXPECT_EQ(g_messages.back(), "button 3");
    // Still the one key read for the key binding; the region's message did not wait.
    EXPECT_EQ(g_keys_read, 1);

    // As a task it shows nothing but still asks for a redraw.
    shell().redraw_needed = 0;
    EXPECT_EQ(clickfn(1, nullptr, 0, 0), 1);
    // Still just "key 7" and "button 3".
    EXPECT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(shell().redraw_needed, 1);
}

TEST_F(TasksTest, TickerWritesADotEachTime) {
    read_text("task ticker 2 x\n");
    testing::internal::CaptureStdout();
    run_tasks(main_tasks());
    // The run at tick 0 made tick 2 the next due time, so this pass writes nothing.
    clock_to(1);
    run_tasks(main_tasks());
    clock_to(2);
    run_tasks(main_tasks());
    // The creation call wrote its dot before the capture; then tick 0 and tick 2.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "..");
}

}  // namespace
}  // namespace kelvara
