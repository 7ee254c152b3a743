/*
 * Reads the default sound delay from the configuration on each call.
 */
#include "media/qel_syncmaster.h"

#include "shell/qel_config.h"

double qel_syncmaster::get_audio_skew()
{
    singleton_ref<qel_config> config;
    return config->get_double("/audiomanager/syncmaster/", "audio_skew_default_in_seconds", 0.0);
}
