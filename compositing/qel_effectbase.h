#pragma once
// The base of every video effect (GLSL effect packs, plug-ins, the built-in pass-through): what the
// effect declares (texture samplers, built-in uniforms, operator parameters), one GLSL program with
// one fragment shader, the state it keeps per effect user (the parameter widgets holding the
// operator's values, accumulation textures), and the GLSL render pass that binds the samplers and
// sets the uniforms, leaving the program in use for the effect manager's quad.
//
// An effect user is the widget on whose behalf an effect renders: a clip (type id 55), a preload
// clip (14) or the renderer (7). What is kept per user is keyed by the widget; a user that died
// without releasing is treated as new.
//
// GUI thread only, with the GL context current.

#include "shell/qel_ptr.h"

#include <GL/glew.h>

#include <map>
#include <string>
#include <vector>

class qel_cached_media;
class qel_widget;

// Widget types of parameter declarations (the type ids of the widgets made for them).
enum qel_param_widget_type : int {
    param_widget_slider = 3,
    param_widget_color = 35,
};

// Codes of the built-in uniforms.
enum qel_builtin_code : int {
    builtin_none = 0,
    builtin_millis = 1,
    builtin_max_u = 2,
    builtin_max_v = 3,
    builtin_reciprocal_u = 4,
    builtin_reciprocal_v = 5,
    builtin_framenumber = 6,
    builtin_footage_size_x = 7,
    builtin_footage_size_y = 8,
    builtin_footage_frame_length = 9,
    builtin_viewport_size_x = 10,
    builtin_viewport_size_y = 11,
    builtin_output_luminance = 12,
};

struct qel_sampler_decl {
    std::string uniform;
    // Frame samplers: the frame offset; accumulation samplers: the buffer number; render samplers:
    // the history offset; auxiliary textures: 0.
    int offset = 0;
    // Auxiliary textures: the picture opened for them.
    qel_cached_media* media = nullptr;
    // Accumulation samplers: each user's textures.
    struct user_textures {
        qel_ptr<qel_widget> user;
        std::vector<GLuint> textures;
    };
    std::map<const qel_widget*, user_textures> textures_by_user;
};

struct qel_param_decl {
    std::string uniform;
    std::string label;
    int widget_type = param_widget_slider;
    // Slider: minimum, maximum, default position, 0. Colour control: red, green, blue, alpha.
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;
};

struct qel_builtin_decl {
    std::string uniform;
    int code = builtin_none;
};

class qel_effectbase {
public:
    // Sets temp_folder when empty; creates the program and the fragment shader.
    qel_effectbase();
    // Deletes every user's widgets and textures, the program and the shader.
    virtual ~qel_effectbase();
    qel_effectbase(const qel_effectbase&) = delete;
    qel_effectbase& operator=(const qel_effectbase&) = delete;

    // Makes the effect ready; whether it is usable.
    virtual bool load() = 0;
    // The render pass: binds every sampler, sets every uniform and leaves the program in use. The
    // caller has bound and cleared the target framebuffer. False (program off, the black texture
    // bound) when the effect cannot render for this input.
    virtual bool render(qel_cached_media* media, GLuint input, const qel_ptr<qel_widget>& user, double width,
                        double height);
    // Drops the user's widgets and accumulation textures.
    virtual void release_user(const qel_ptr<qel_widget>& user);
    // True when what render draws depends on nothing but the media's current frame (or the input)
    // and the target size: no parameters, no clock, frame number or output measure, no other frame,
    // accumulation buffer, earlier output or picture of its own, one draw buffer.
    virtual bool renders_input_only() const;

    // The user's parameter widgets, made on first use: one per parameter declaration (a slider
    // or a colour picker with the declared range and default), each a child of the user.
    void ensure_widgets(const qel_ptr<qel_widget>& user);
    // Parameter widget j (sliders and colour controls together) or colour control j of the user;
    // empty when out of range.
    qel_ptr<qel_widget> get_widget(const qel_ptr<qel_widget>& user, int j);
    qel_ptr<qel_widget> get_color_widget(const qel_ptr<qel_widget>& user, int j);

    // Whether the program linked.
    bool is_linked() const;
    // GL_MAX_DRAW_BUFFERS, asked once.
    static int get_max_draw_buffers();

    // Folder for textures taken out of effect packs, ending in "/": this run's private folder
    // (fx_private_folder), made by the first effect; empty when none could be made.
    static std::string temp_folder;

    // Filled by render: width and height of the image on texture unit 0, then unit 1, ...
    std::vector<int> image_sizes;
    std::vector<qel_sampler_decl> sampler_decls;
    std::vector<qel_param_decl> param_decls;
    std::vector<qel_builtin_decl> builtin_decls;
    std::string name;
    std::string source;
    std::vector<GLenum> draw_buffers;
    // Plus, minus, accumulation and render samplers (not auxiliary textures).
    std::vector<qel_sampler_decl> frame_samplers;
    GLuint program = 0;
    GLuint fragment_shader = 0;

    struct user_widgets {
        qel_ptr<qel_widget> user;
        std::vector<qel_ptr<qel_widget>> widgets;
        std::vector<qel_ptr<qel_widget>> color_widgets;
    };
    std::map<const qel_widget*, user_widgets> widgets_by_user;

protected:
    // Compiles the source into the fragment shader and links the program (checked and reported
    // under the effect's name).
    bool compile_and_link();

private:
    // The entry of a live user (a dead user's entry is dropped first); null when none.
    user_widgets* find_user(const qel_ptr<qel_widget>& user);
    void delete_user_widgets(user_widgets& entry);
    bool fail();
    bool bind_sampler(qel_sampler_decl& sampler, int unit, qel_cached_media* media, GLuint input,
                      const qel_ptr<qel_widget>& user, double width, double height);
    float builtin_value(int code, qel_cached_media* media, const qel_ptr<qel_widget>& user, double width,
                        double height, float max_u, float max_v);
};

// The smallest power of two not below the integer part of n (1 for n below 1).
int effect_power_of_two(double n);
