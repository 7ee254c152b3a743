/*
 * Turns TUIO cursor messages into IO events by way of name and key tables filled once at
 * construction. An "alive" message numbers its session ids as taps; a later "set" message looks
 * its session up there, builds the event name from profile, tap and field, and enters the value
 * under that name's keys. A "set" therefore needs an earlier "alive" that lists its session.
 */
#include "control/qel_iotuio.h"

#include "control/qel_iomapline.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Registration and receiving both build names here, so they agree. Taps are padded to two digits:
// profile 2Dcur, tap 3, field X gives "2Dcur_Tap03_X". A name over 127 characters is cut.
std::string tap_event_name(const std::string& profile, int tap, const std::string& field)
{
    char name[128];
    std::snprintf(name, sizeof name, "%s_Tap%02i_%s", profile.c_str(), tap, field.c_str());
    return name;
}

}  // namespace

qel_iotuio::qel_iotuio() : qel_iobase("tuiomappings")
{
    build_event_names();
}

void qel_iotuio::build_event_names()
{
    int taps = 5;
    {
        singleton_ref<qel_config> config;
        taps = config->get_int("/io/tuio", "max_tap_count", 5);
    }
    // Enough for every finger of a large table; a stray setting cannot make millions of names.
    taps = std::max(0, std::min(taps, 100));
    profiles["2Dcur"] = {"s", "x", "y", "X", "Y", "m"};
    // Profiles take key A ranges 100 apart. The cap of 100 taps keeps them from overlapping: the
    // first profile ends at 99.
    int32_t base = 0;
    for (const auto& profile : profiles) {
        // Field 0 is the session id and gets no event, hence the start at 1 and key B = j - 1: x
        // is 0, m is 4.
        for (size_t j = 1; j < profile.second.size(); ++j) {
            for (int i = 0; i < taps; ++i) {
                const std::string name = tap_event_name(profile.first, i, profile.second[j]);
                const std::pair<int32_t, int32_t> keys{base + i, static_cast<int32_t>(j - 1)};
                name_to_keys[name] = keys;
                keys_to_name[keys] = name;
                event_names.push_back(name);
            }
        }
        base += 100;
    }
}

std::string qel_iotuio::event_name(int32_t key_a, int32_t key_b) const
{
    const auto found = keys_to_name.find({key_a, key_b});
    return found == keys_to_name.end() ? std::string() : found->second;
}

std::pair<int32_t, int32_t> qel_iotuio::parse_event_name(const std::string& name) const
{
    const auto found = name_to_keys.find(name);
    return found == name_to_keys.end() ? std::pair<int32_t, int32_t>{io_no_key, io_no_key} : found->second;
}

void qel_iotuio::receive_message(const osc::ReceivedMessage& message)
{
    osc::ReceivedMessageArgumentIterator argument = message.ArgumentsBegin();
    const osc::ReceivedMessageArgumentIterator end = message.ArgumentsEnd();
    if (argument == end) {
        report_error("TUIO IO: no command found");
        return;
    }
    if (!argument->IsString()) {
        return;
    }
    const char* command = argument->AsStringUnchecked();
    ++argument;
    if (std::strcmp(command, "alive") == 0) {
        // Numbering starts afresh with each list: ids 12 and 15 become taps 0 and 1, and when 12
        // is lifted, 15 becomes tap 0. An empty list leaves no taps.
        session_taps.clear();
        int tap = 0;
        for (; argument != end && argument->IsInt32(); ++argument) {
            session_taps[argument->AsInt32Unchecked()] = tap++;
        }
        return;
    }
    if (std::strcmp(command, "set") != 0) {
        return;
    }
    if (argument == end) {
        report_error("TUIO IO: set command has no index");
        return;
    }
    if (!argument->IsInt32()) {
        report_error("TUIO IO: set index is not a number");
        return;
    }
    const auto session = session_taps.find(argument->AsInt32Unchecked());
    if (session == session_taps.end()) {
        report_error("TUIO IO: Session ID (temporary object ID) unknown");
        return;
    }
    ++argument;
    const int tap = session->second;
    // The profile: the address after "/tuio/" (the hub hands over any address holding "/tuio").
    const std::string address = message.AddressPattern();
    // Skipping the six characters of "/tuio/" leaves "2Dcur" of "/tuio/2Dcur". Without them the
    // name is empty, matches no profile, and the message is dropped silently.
    const size_t at = address.find("/tuio/");
    const std::string profile_name = at == std::string::npos ? std::string() : address.substr(at + 6);
    const auto profile = profiles.find(profile_name);
    if (profile == profiles.end()) {
        return;
    }
    for (size_t j = 1; j < profile->second.size(); ++j, ++argument) {
        if (argument == end) {
            report_error("TUIO IO: set command missing values");
            return;
        }
        if (!argument->IsFloat()) {
            report_error("TUIO IO: set command value is not a float");
            return;
        }
        // A tap at or above the configured count has no registered name; its values are still
        // checked but not entered.
        const auto keys = name_to_keys.find(tap_event_name(profile->first, tap, profile->second[j]));
        if (keys != name_to_keys.end()) {
            enter_event(keys->second.first, keys->second.second, argument->AsFloatUnchecked(), io_kind_set,
                        io_device_tuio);
        }
    }
}
