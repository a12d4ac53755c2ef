/*
 * Exercises the doubly linked object lists of the world code: insertion, removal, moving between
 * lists, walking, deletion and null arguments. Each test starts with one empty list and three
 * loose objects, links them as it needs, then compares the order read through the list with the
 * expected one. An object's prev tells whether it is in a list, and cleanup relies on that to free
 * every object once.
 */
#include <vector>

#include "world/world_fixture.h"

namespace kelvara {
namespace {

// A test that frees an object itself, or lets another list free it, must null its slot in objects,
// because TearDown reads prev through each slot that is left.
class ObjectListTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        list = new_object_list();
        ASSERT_NE(list, nullptr);
        for (WorldObject*& o : objects) {
            o = new_object(1, 1);
            ASSERT_NE(o, nullptr);
        }
    }
    void TearDown() override {
        // Objects a test took out of every list are freed here, the others with the list.
        for (WorldObject* o : objects)
            if (o && !o->prev) delete_object(o);
        // Comes after the loop: the list frees the objects still linked to it, and the loop has to
        // read their prev first.
        delete_list(list);
        WorldTest::TearDown();
    }
    std::vector<WorldObject*> order() const {
        std::vector<WorldObject*> out;
        for (WorldObject* o = first_in_list(list); o; o = next_in_list(o)) out.push_back(o);
        return out;
    }
    // Checks both directions of every link.
    void expect_consistent(const ObjectList* l) const {
        // The header counts as the link before the first object, so that object's prev must be the
        // list itself, not null.
        const ObjectLink* prev = l;
        for (const WorldObject* o = first_in_list(l); o; o = o->next) {
            EXPECT_EQ(o->prev, prev);
            EXPECT_EQ(list_of_object(o), l);
            prev = o;
        }
        EXPECT_EQ(l->prev, nullptr);
        EXPECT_EQ(l->flags, LIST_HEADER_KIND);
    }

    ObjectList* list = nullptr;
    WorldObject* objects[3] = {};
};

TEST_F(ObjectListTest, NewListIsAnEmptyHeader) {
    EXPECT_EQ(list->flags, 0x4000);
    EXPECT_EQ(list->prev, nullptr);
    EXPECT_EQ(first_in_list(list), nullptr);
    EXPECT_EQ(count_list(list), 0);
    EXPECT_EQ(count_list(nullptr), 0);
}

TEST_F(ObjectListTest, AddingInsertsAtTheHead) {
    // The binding copies the three pointers, so a, b and c stay usable whatever happens to the
    // slots.
    auto [a, b, c] = objects;
    add_to_list(list, a);
    add_to_list(list, b);
    add_to_list(list, c);
    EXPECT_EQ(order(), (std::vector<WorldObject*>{c, b, a}));
    EXPECT_EQ(c->prev, list);
    EXPECT_EQ(count_list(list), 3);
    expect_consistent(list);
}

TEST_F(ObjectListTest, RemovingTheOnlyFirstMiddleAndLast) {
    auto [a, b, c] = objects;
    add_to_list(list, a);
    remove_from_list(a);
    EXPECT_EQ(first_in_list(list), nullptr);
    EXPECT_EQ(a->prev, nullptr);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(list_of_object(a), nullptr);
    remove_from_list(a);  // in no list: nothing

    add_to_list(list, a);
    add_to_list(list, b);
    add_to_list(list, c);  // c, b, a
    remove_from_list(c);
    EXPECT_EQ(first_in_list(list), b);
    EXPECT_EQ(b->prev, list);
    // Back at the head, c leaves b in the middle, so the next removal has to join c and a.
    add_to_list(list, c);  // c, b, a
    remove_from_list(b);
    EXPECT_EQ(order(), (std::vector<WorldObject*>{c, a}));
    remove_from_list(a);
    EXPECT_EQ(order(), (std::vector<WorldObject*>{c}));
    EXPECT_EQ(c->next, nullptr);
    expect_consistent(list);
    remove_from_list(c);
    EXPECT_EQ(count_list(list), 0);
}

TEST_F(ObjectListTest, AddingAnObjectOfAnotherListMovesIt) {
    auto [a, b, c] = objects;
    ObjectList* other = new_object_list();
    add_to_list(list, a);
    add_to_list(list, b);
    add_to_list(list, c);
    // No removal comes first: the add itself must unlink b and close the gap, turning c, b, a into
    // c, a.
    add_to_list(other, b);
    EXPECT_EQ(order(), (std::vector<WorldObject*>{c, a}));
    EXPECT_EQ(first_in_list(other), b);
    expect_consistent(list);
    expect_consistent(other);
    delete_list(other);
    objects[1] = nullptr;  // deleted with the other list
}

TEST_F(ObjectListTest, WalkThatDeletesEveryObjectSkipsNone) {
    for (WorldObject* o : objects) add_to_list(list, o);
    int visited = 0;
    // The callback unlinks and frees the object it is given, so the walk must have fetched the
    // next one before the call.
    for_each_in_list(list, [&visited](WorldObject* o) {
        ++visited;
        remove_from_list(o);
        delete_object(o);
    });
    for (WorldObject*& o : objects) o = nullptr;
    EXPECT_EQ(visited, 3);
    EXPECT_EQ(first_in_list(list), nullptr);
}

TEST_F(ObjectListTest, WalkVisitsInListOrderWithAPlainFunction) {
    for (WorldObject* o : objects) add_to_list(list, o);
    // Static, so that the lambda can reach it without a capture and still convert to a plain
    // function pointer.
    static std::vector<WorldObject*> seen;
    seen.clear();
    for_each_in_list(list, [](WorldObject* o, void*) { seen.push_back(o); }, nullptr);
    EXPECT_EQ(seen, order());
    for_each_in_list(nullptr, [](WorldObject* o, void*) { seen.push_back(o); }, nullptr);
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(ObjectListTest, DeleteListFreesItsObjects) {
    ObjectList* other = new_object_list();
    for (WorldObject*& o : objects) {
        add_to_list(other, o);
        o = nullptr;  // owned by the list now
    }
    delete_list(other);  // the leak checker sees whether the objects went with it
    delete_list(nullptr);
}

TEST_F(ObjectListTest, NullArgumentsDoNothing) {
    add_to_list(nullptr, objects[0]);
    add_to_list(list, nullptr);
    remove_from_list(nullptr);
    EXPECT_EQ(objects[0]->prev, nullptr);
    EXPECT_EQ(first_in_list(nullptr), nullptr);
    EXPECT_EQ(next_in_list(nullptr), nullptr);
    EXPECT_EQ(list_of_object(nullptr), nullptr);
}

TEST_F(ObjectListTest, FailedHeaderAllocationReturnsNull) {
    // Armed after SetUp has made its list and objects, so the failure meets this allocation and
    // not theirs.
    fail_world_allocation_after(1);
    EXPECT_EQ(new_object_list(), nullptr);
}

}  // namespace
}  // namespace kelvara
