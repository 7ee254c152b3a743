/*
 * Keeps both ends of the links between an object and its pointers in step: the block's sets list
 * who refers to it, and the block itself writes the null into each pointer it lets go. Methods
 * that touch the sets or the count hold the block's lock, which is not recursive, so none of them
 * calls another meanwhile.
 */
#include "shell/qel_ptr.h"

qel_ptrbase::~qel_ptrbase()
{
    detach_all();
}

int32_t qel_ptrbase::get_strong_count() const
{
    std::lock_guard<std::mutex> guard(lock);
    return strong_count;
}

size_t qel_ptrbase::get_referrer_count() const
{
    std::lock_guard<std::mutex> guard(lock);
    return referrers.size();
}

void qel_ptrbase::detach_all()
{
    std::lock_guard<std::mutex> guard(lock);
    for (qel_ptr_link* referrer : referrers) {
        referrer->pointee = nullptr;
    }
    referrers.clear();
    for (qel_strong_link* owner : strong_owners) {
        owner->base = nullptr;
    }
    strong_owners.clear();
    strong_count = 0;
}

void qel_ptrbase::attach_referrer(qel_ptr_link* referrer)
{
    std::lock_guard<std::mutex> guard(lock);
    // Tested under the same lock as the insertion, so the last owner cannot let go between the
    // two.
    if (strong_count <= 0) {
        throw qel_pointer_error("No strong pointer yet");
    }
    referrers.insert(referrer);
}

void qel_ptrbase::add_referrer(qel_ptr_link* referrer)
{
    std::lock_guard<std::mutex> guard(lock);
    referrers.insert(referrer);
}

void qel_ptrbase::remove_referrer(qel_ptr_link* referrer)
{
    std::lock_guard<std::mutex> guard(lock);
    referrers.erase(referrer);
    referrer->pointee = nullptr;
}

void qel_ptrbase::add_strong(qel_strong_link* owner)
{
    std::lock_guard<std::mutex> guard(lock);
    strong_owners.insert(owner);
    ++strong_count;
}

void qel_ptrbase::release_strong(qel_strong_link* owner)
{
    std::lock_guard<std::mutex> guard(lock);
    strong_owners.erase(owner);
    --strong_count;
    if (strong_count == 0) {
        for (qel_ptr_link* referrer : referrers) {
            referrer->pointee = nullptr;
        }
        referrers.clear();
    }
    // With base null, a further release by this owner, such as the one in its destructor, does
    // nothing.
    owner->base = nullptr;
}
