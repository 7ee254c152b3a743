// The real program with a probe that watches the widgets named by the example remote addresses,
// for the end-to-end tests that drive it over OSC (osc_remote_test.py). Once started it enters one
// DMX event of its own, (0, 7) with the value 0.25, as a DMX input would.
//
// Standard output: "resolves <address>" or "unresolved <address>" once for every example address at
// the first frame (dividers and templates left out), "value <address> <v>" whenever the value of such a widget changes (checked every
// frame), and "osc <received> <dropped> <malformed> <dispatched>" whenever the hub's counters change.

#include "control/qel_iodmx.h"
#include "control/qel_osc.h"
#include "tests/support/scene_app.h"
#include "widgets/qel_pathresolver.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/remote_address_examples.h"

#include <cstdio>
#include <map>
#include <string>

namespace {

class address_probe : public qel_widget {
public:
    int type_id() const override { return 38; }
    void draw() override {}

    void tick() override
    {
        qel_widget::tick();
        if (first) {
            first = false;
            look(true);
            if (qel_iodmx* dmx = qel_iodmx::instance()) {
                dmx->enter_event(0, 7, 0.25f, 1, 4);
            }
        }
        look(false);
        report_counters();
    }

private:
    void look(bool announce)
    {
        singleton_ref<qel_pathresolver> resolver;
        for (const std::string& address : osc_address_examples()) {
            if (address.empty() || address[0] != '/' || address.find('[') != std::string::npos) {
                continue;
            }
            if (!announce && !values.count(address)) {
                continue;
            }
            qel_widget* widget = resolve_widget_path(address).get();
            if (!widget) {
                if (announce) {
                    scene_say("unresolved " + address);
                }
                continue;
            }
            if (announce) {
                scene_say("resolves " + address);
            }
            const float value = widget->get_value();
            auto known = values.find(address);
            if (known == values.end() || known->second != value) {
                values[address] = value;
                char line[512];
                std::snprintf(line, sizeof line, "value %s %.4f", address.c_str(), value);
                scene_say(line);
            }
        }
    }

    void report_counters()
    {
        qel_osc* hub = qel_osc::instance();
        if (!hub) {
            return;
        }
        const qel_osc::statistics now = hub->counters();
        if (now.packets_received != counted.packets_received || now.packets_dropped != counted.packets_dropped ||
            now.packets_malformed != counted.packets_malformed || now.messages_dispatched != counted.messages_dispatched) {
            counted = now;
            char line[160];
            std::snprintf(line, sizeof line, "osc %llu %llu %llu %llu", static_cast<unsigned long long>(now.packets_received),
                          static_cast<unsigned long long>(now.packets_dropped),
                          static_cast<unsigned long long>(now.packets_malformed),
                          static_cast<unsigned long long>(now.messages_dispatched));
            scene_say(line);
        }
    }

    bool first = true;
    std::map<std::string, float> values;
    qel_osc::statistics counted;
};

void build_scene()
{
    auto* probe = new address_probe;
    qel_widgetregistry::instance()->register_widget_tick(probe);
}

}  // namespace

int main(int argc, char** argv)
{
    return run_scene_program(argc, argv, "osc_scene", build_scene);
}
