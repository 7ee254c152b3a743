#pragma once
// A box that slides between a closed and an open box, one step per frame: position 0 is closed,
// 1 open. A patch opens this way to show its settings.

struct qel_boxanimator {
    struct box {
        float x1 = 0.0f;
        float y1 = 0.0f;
        float x2 = 0.0f;
        float y2 = 0.0f;
    };

    // Moves the position one step in the current direction (stopping at 0 and 1), then makes the
    // current box the mix of the closed and the open box at x and returns it.
    box step(float x)
    {
        t += step_size * direction;
        if (t <= 0.0f || t >= 1.0f) {
            t = t <= 0.0f ? 0.0f : 1.0f;
            direction = 0.0f;
        }
        current.x1 = closed.x1 * (1.0f - x) + open.x1 * x;
        current.y1 = closed.y1 * (1.0f - x) + open.y1 * x;
        current.x2 = closed.x2 * (1.0f - x) + open.x2 * x;
        current.y2 = closed.y2 * (1.0f - x) + open.y2 * x;
        return current;
    }
    // One step, the box following the position as it was before the step (one frame behind).
    box current_box() { return step(t); }
    // Starts opening a closed box or closing an open one; nothing while it moves.
    void toggle()
    {
        if (t == 0.0f) {
            direction = 1.0f;
        } else if (t == 1.0f) {
            direction = -1.0f;
        }
    }
    bool is_open() const { return t == 1.0f; }
    bool is_closed() const { return t == 0.0f; }
    void reset_current() { current = closed; }

    box closed;
    box open;
    box current;
    float t = 1.0f;
    float direction = 0.0f;
    float step_size = 0.04f;
};
