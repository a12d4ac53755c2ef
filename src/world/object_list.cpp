#include "world/object_list.h"

namespace kelvara {

ObjectList* new_object_list() {
    ObjectList* list = world_alloc<ObjectList>();
    if (list) list->flags = LIST_HEADER_KIND;
    return list;
}

void add_to_list(ObjectList* list, WorldObject* object) {
    if (!list || !object) return;
    // An object is in one list at a time; linking it twice would corrupt the other list.
    remove_from_list(object);
    object->next = list->next;
    if (list->next) list->next->prev = object;
    list->next = object;
    object->prev = list;
}

void remove_from_list(WorldObject* object) {
    if (!object || !object->prev) return;
    if (object->next) object->next->prev = object->prev;
    // The predecessor's next: an object's next, or the header's first.
    object->prev->next = object->next;
    object->prev = nullptr;
    object->next = nullptr;
}

void delete_list(ObjectList* list) {
    if (!list) return;
    while (WorldObject* object = list->next) {
        remove_from_list(object);
        delete_object(object);
    }
    delete list;
}

WorldObject* first_in_list(const ObjectList* list) { return list ? list->next : nullptr; }

WorldObject* next_in_list(const WorldObject* object) { return object ? object->next : nullptr; }

ObjectList* list_of_object(const WorldObject* object) {
    if (!object || !object->prev) return nullptr;
    const ObjectLink* link = object;
    while (link->prev) link = link->prev;
    // The walk stops at the header: the one link whose prev is null and whose flags lack
    // OBJ_IS_OBJECT.
    if (link->flags & OBJ_IS_OBJECT) return nullptr;
    return static_cast<ObjectList*>(const_cast<ObjectLink*>(link));
}

int count_list(const ObjectList* list) {
    int n = 0;
    for (const WorldObject* o = first_in_list(list); o; o = o->next) ++n;
    return n;
}

void for_each_in_list(ObjectList* list, ObjectFunction fn, void* context) {
    if (!fn) return;
    WorldObject* object = first_in_list(list);
    while (object) {
        WorldObject* next = object->next;  // read first: fn may remove or delete object
        fn(object, context);
        object = next;
    }
}

}  // namespace kelvara
