#include "shell/qel_seam.h"

#include <algorithm>
#include <mutex>

namespace {

// Seams are made during static initialisation, in any order across libraries: the list is made
// on first use.
struct seam_list {
    std::mutex lock;
    std::vector<const qel_seam_base*> seams;
};

seam_list& seams()
{
    static seam_list* list = new seam_list; // outlives every seam, whatever the order of exit
    return *list;
}

} // namespace

qel_seam_base::qel_seam_base(const char* name) : seam_name(name)
{
    seam_list& list = seams();
    std::lock_guard<std::mutex> hold(list.lock);
    list.seams.push_back(this);
}

qel_seam_base::~qel_seam_base()
{
    seam_list& list = seams();
    std::lock_guard<std::mutex> hold(list.lock);
    list.seams.erase(std::remove(list.seams.begin(), list.seams.end(), this), list.seams.end());
}

std::vector<const qel_seam_base*> qel_seam_base::all()
{
    seam_list& list = seams();
    std::lock_guard<std::mutex> hold(list.lock);
    return list.seams;
}

std::vector<std::string> qel_seam_base::empty_seams()
{
    std::vector<std::string> names;
    for (const qel_seam_base* seam : all()) {
        if (!seam->filled()) {
            names.emplace_back(seam->name());
        }
    }
    return names;
}
