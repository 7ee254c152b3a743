// The clip's effects as remote addresses reach them. The effect choices of the clip's panel and
// the effect manager's parameter and colour controls answer here once they exist; until then a
// clip offers no effect controls.

#include "compositing/qel_clip.h"

qel_ptr<qel_widget> qel_clip::get_effect(int i)
{
    return qel_ptr<qel_widget>();
}

qel_ptr<qel_widget> qel_clip::get_effect_param_widget(int i, int j)
{
    return qel_ptr<qel_widget>();
}

qel_ptr<qel_widget> qel_clip::get_effect_color_widget(int i, int j)
{
    return qel_ptr<qel_widget>();
}
