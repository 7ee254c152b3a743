#include "widgets/ui_picture.h"

namespace {

ui_picture_opener*& opener_in_place()
{
    static ui_picture_opener* opener = nullptr;
    return opener;
}

}  // namespace

ui_picture_opener* ui_picture_opener::current()
{
    return opener_in_place();
}

ui_picture_opener::ui_picture_opener()
{
    opener_in_place() = this;
}

ui_picture_opener::~ui_picture_opener()
{
    if (opener_in_place() == this) {
        opener_in_place() = nullptr;
    }
}
