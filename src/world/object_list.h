// Object lists: intrusive doubly linked lists of WorldObjects with a small header.
//
// The links live in the objects (ObjectLink), so an object is in at most one list and
// moving it between lists allocates nothing. The header is itself an ObjectLink whose
// flags word holds LIST_HEADER_KIND and whose prev is always null; the first object's
// prev refers to the header, and the header's next is the first object.
//
// Ownership: a list owns the objects it holds (delete_list deletes them); the header is
// owned by whoever created it (an area, a split, or the shell's world_objects).
// This module must not touch segments or the split tree.
#pragma once

#include <cstdint>
#include <type_traits>

#include "world/object.h"

namespace kelvara {

// The header. flags is the kind word (LIST_HEADER_KIND), prev is null, next is the first
// object (null when empty).
struct ObjectList : ObjectLink {};

// A header with the kind word and no objects, or null on exhaustion.
ObjectList* new_object_list();
// Inserts the object at the head of the list. An object still in another list is taken out
// of it first. Nothing when either is null.
void add_to_list(ObjectList* list, WorldObject* object);
// Unlinks the object from whatever list holds it and clears both links; nothing when in none.
void remove_from_list(WorldObject* object);
// Removes and deletes every object, then frees the header.
void delete_list(ObjectList* list);

WorldObject* first_in_list(const ObjectList* list);    // null for a null or empty list
WorldObject* next_in_list(const WorldObject* object);  // null at the end
ObjectList* list_of_object(const WorldObject* object); // null for an object in no list
int count_list(const ObjectList* list);                // 0 for a null or empty list

// Calls fn(object) for each object in list order. The successor is read before each call,
// so fn may remove or delete the object it is given (but no other).
using ObjectFunction = void (*)(WorldObject* object, void* context);
void for_each_in_list(ObjectList* list, ObjectFunction fn, void* context);

// The same for any callable taking a WorldObject* (lambdas with captures included).
template <class F>
void for_each_in_list(ObjectList* list, F&& fn) {
    using Fn = std::remove_reference_t<F>;
    for_each_in_list(
        list, [](WorldObject* object, void* context) { (*static_cast<Fn*>(context))(object); },
        const_cast<void*>(static_cast<const void*>(&fn)));
}

}  // namespace kelvara
