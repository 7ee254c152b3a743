/*
 * Holds the shared service table and the current clip pool, which enters itself on construction
 * and leaves on destruction.
 */
#include "compositing/compositing_services.h"

#include <atomic>

namespace {

std::atomic<qel_clip_pool*>& current_pool()
{
    // Created at first use, so it exists before any pool enters itself.
    static std::atomic<qel_clip_pool*> pool{nullptr};
    return pool;
}

}  // namespace

qel_compositing_services& compositing_services()
{
    static qel_compositing_services services;
    return services;
}

qel_clip_pool* qel_clip_pool::instance()
{
    return current_pool().load();
}

qel_clip_pool::qel_clip_pool()
{
    current_pool().store(this);
}

qel_clip_pool::~qel_clip_pool()
{
    qel_clip_pool* expected = this;
    // Clears the entry only if it still names this pool; a later one stays.
    current_pool().compare_exchange_strong(expected, nullptr);
}
