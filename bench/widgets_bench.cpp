// The widget tree's frame and picking: one frame of a tree of 2,000 widgets (20 panels of 99
// children, drawn with picking on, as the canvas draws every frame), and picking the widgets under
// the pointer among 5,000 recorded rectangles, alone and with the delivery of the event to all of
// them; the lookup of one remote address; and the state fingerprint the main window takes every
// frame, over the widgets of a track manager and an editor as the program starts with them. Run under a display (xvfb-run): the frame is drawn
// into a real GL window.

#include <GL/glew.h>

#include "shell/frame_values.h"
#include "compositing/qel_clip.h"
#include "compositing/qel_trackmanager.h"
#include "shell/singleton.h"
#include "show/qel_editor.h"
#include "widgets/qel_pathresolver.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_widgetregistry.h"

#include "bench/bench_gl_window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

class leaf : public qel_widget {
public:
    int type_id() const override { return 1; }
};

class panel : public qel_widget {
public:
    int type_id() const override { return 23; }
    void draw() override
    {
        glColor4f(0.2f, 0.2f, 0.2f, 1.0f);
        qel_widget::draw();
        glTranslatef(0.0f, 0.0f, 0.01f);
        glColor4f(0.8f, 0.8f, 0.8f, 1.0f);
        for (const auto& child : children) {
            child->draw();
        }
        glTranslatef(0.0f, 0.0f, -0.01f);
    }
    std::vector<std::unique_ptr<leaf>> children;
};

void BM_DrawTreeOf2000Widgets(benchmark::State& state)
{
    bench_gl_window* w = bench_window("widgets_bench", 900, 600);
    if (!w) {
        state.SkipWithError("no display");
        return;
    }
    canvas_width = 900;
    canvas_height = 600;
    qel_widgetregistry registry;
    registry.pointer_reader = [] { return wxPoint(300, 300); };
    const float height = 17.0f * 600 / 900;
    for (int p = 0; p < 20; ++p) {
        auto* root = new panel;
        const float x = (p % 5) * 3.4f;
        const float y = (p / 5) * height / 4;
        root->set_box(x, y, x + 3.3f, y + height / 4 - 0.1f);
        for (int c = 0; c < 99; ++c) {
            auto child = std::make_unique<leaf>();
            const float cx = x + 0.05f + (c % 9) * 0.36f;
            const float cy = y + 0.05f + (c / 9) * 0.25f;
            child->set_box(cx, cy, cx + 0.3f, cy + 0.2f);
            root->children.push_back(std::move(child));
        }
        root->bring_to_front();
    }
    for (auto _ : state) {
        glViewport(0, 0, 900, 600);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 17.0, 0.0, height, -100.0, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        registry.clear_pick_records();
        frame_time = frame_time + 40;
        registry.draw_widget_tree();
        glFinish();
    }
    state.counters["pick_records"] = static_cast<double>(registry.get_pick_records().size());
}
BENCHMARK(BM_DrawTreeOf2000Widgets)->Unit(benchmark::kMillisecond);

// 5,000 widgets with rectangles recorded as a frame would leave them.
struct picking_scene {
    picking_scene()
    {
        canvas_width = 1920;
        canvas_height = 1080;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> x(0, 1900), y(0, 1060), size(5, 120), depth(0, 1);
        for (int i = 0; i < 5000; ++i) {
            widgets.push_back(std::make_unique<leaf>());
            const float left = x(random), bottom = y(random);
            widgets.back()->screen_rect = qel_rect{left, bottom, left + size(random), bottom + size(random)};
            registry.add_pick_record(qel_pick_record{widgets.back()->screen_rect, depth(random), widgets.back()->id});
        }
    }
    qel_widgetregistry registry;
    std::vector<std::unique_ptr<leaf>> widgets;
};

void BM_PickAmong5000(benchmark::State& state)
{
    picking_scene scene;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> x(0, 1920), y(0, 1080);
    size_t hits = 0;
    for (auto _ : state) {
        const std::vector<uint32_t> ids = scene.registry.pick_widgets_at(x(random), y(random));
        hits += ids.size();
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["hits_per_pick"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PickAmong5000)->Unit(benchmark::kMicrosecond);

void BM_PointerEventAmong5000(benchmark::State& state)
{
    picking_scene scene;
    std::mt19937 random(13);
    std::uniform_int_distribution<int> x(0, 1920), y(0, 1080);
    for (auto _ : state) {
        scene.registry.dispatch_pointer_event(-1, -2, x(random), y(random));
    }
}
BENCHMARK(BM_PointerEventAmong5000)->Unit(benchmark::kMicrosecond);

// One remote message's lookup: the resolver taken, a deep address walked from the track manager
// through a track, a layer and its clip to a named control. Uses ./config of the working folder.
void BM_ResolveWidgetPath(benchmark::State& state)
{
    qel_widgetregistry registry;
    qel_trackmanager tracks;
    qel_editor editor;
    qel_clip clip;
    tracks.add_clip_as_layer(0, 1, qel_ptr<qel_clip>(&clip));
    const std::string path = "/qel/track/1/layer/2/clip/Speed";
    for (auto _ : state) {
        singleton_ref<qel_pathresolver> resolver;
        qel_ptr<qel_widget> found = resolve_widget_path(path);
        benchmark::DoNotOptimize(found.get());
    }
    if (resolve_widget_path(path).get() != &clip.speed) {
        state.SkipWithError("the address did not resolve");
    }
}
BENCHMARK(BM_ResolveWidgetPath)->Unit(benchmark::kMicrosecond);

// What an idle frame pays to learn that nothing changed, over the widgets as the program starts
// with them (uses ./config of the working folder). Cold: the caches are flushed before every call,
// as the rest of a frame and the other programs of the machine leave them.
void state_fingerprint_of_start_tree(benchmark::State& state, bool cold)
{
    qel_widgetregistry registry;
    qel_trackmanager tracks;
    qel_editor editor;
    std::vector<char> flush(cold ? 64 << 20 : 0);
    uint64_t fingerprint = registry.state_fingerprint();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            for (size_t i = 0; i < flush.size(); i += 64) {
                flush[i] = static_cast<char>(flush[i] + 1);
            }
            benchmark::ClobberMemory();
            state.ResumeTiming();
        }
        fingerprint ^= registry.state_fingerprint();
        benchmark::DoNotOptimize(fingerprint);
    }
    state.counters["widgets"] = static_cast<double>(registry.widget_count());
}
void BM_StateFingerprintOfStartTree(benchmark::State& state) { state_fingerprint_of_start_tree(state, false); }
BENCHMARK(BM_StateFingerprintOfStartTree)->Unit(benchmark::kMicrosecond);
void BM_StateFingerprintOfStartTreeCold(benchmark::State& state) { state_fingerprint_of_start_tree(state, true); }
BENCHMARK(BM_StateFingerprintOfStartTreeCold)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
