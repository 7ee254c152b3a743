/* A FreeFrameGL effect plug-in of our own for the tests, built in several forms:
 *   (default)            "Invert": inverts the colours of its input by the amount of its one
 *                        parameter "Amount" (default 1): out = in + (1 - 2 in) x Amount, alpha kept.
 *   FFGL_TEST_FAILING    instantiation fails.
 *   FFGL_TEST_CRASHING   instantiation crashes the host (a segmentation fault).
 *   FFGL_TEST_MANY       70 parameters "P0".."P69", P1 of text type; draws like Invert with P0.
 *   FFGL_TEST_NO_ENTRY   exports no "plugMain".
 * What the host hands it is kept in exported variables the tests read (ffgl_test_*). Only GL 1.x
 * calls, so the plug-in needs no extension loader. */

#include <GL/gl.h>

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FF_SUCCESS 0u
#define FF_FAIL 0xFFFFFFFFu
#define FF_SUPPORTED 1u
#define FF_UNSUPPORTED 0u
#define FF_TYPE_STANDARD 10u
#define FF_TYPE_TEXT 100u

/* Carries either a 32-bit value or a pointer in the same storage; the function code decides which
   member is meaningful. */
typedef union {
    uint32_t UIntValue;
    void* PointerValue;
} FFMixed;

typedef struct {
    uint32_t APIMajorVersion;
    uint32_t APIMinorVersion;
    char PluginUniqueID[4];
    char PluginName[16];
    uint32_t PluginType;
} PluginInfoStruct;

typedef struct {
    GLuint x, y, width, height;
} FFGLViewportStruct;

/* Width and Height give the part of the texture that holds the picture, the Hardware pair the full
   texture size. */
typedef struct {
    uint32_t Width, Height, HardwareWidth, HardwareHeight;
    GLuint Handle;
} FFGLTextureStruct;

typedef struct {
    uint32_t numInputTextures;
    FFGLTextureStruct** inputTextures;
    GLuint HostFBO;
} ProcessOpenGLStruct;

typedef struct {
    uint32_t ParameterNumber;
    FFMixed NewParameterValue;
} SetParameterStruct;

#ifdef FFGL_TEST_MANY
#define PARAMETERS 70
#else
#define PARAMETERS 1
#endif

/* Read by the tests. */
int ffgl_test_initialised = 0;
/* Falls again when an instance is freed, so it returns to 0 once all are released; the
   instantiation count below only grows. */
int ffgl_test_instances = 0;
int ffgl_test_instantiations = 0;
int ffgl_test_processed = 0;
/* Stays at -1 until the host sets a time. */
double ffgl_test_time = -1.0;
/* Holds the last value set through any instance. Defaults are not copied here, so an entry reads 0
   until the host sets that parameter. */
float ffgl_test_values[PARAMETERS];
int ffgl_test_value_sets[PARAMETERS];
/* In order: width, height, hardware width, hardware height, texture handle. */
uint32_t ffgl_test_last_input[5];
GLuint ffgl_test_last_host_fbo = 0;

typedef struct {
    float values[PARAMETERS];
    FFGLViewportStruct viewport;
} instance;

static PluginInfoStruct info = {1, 5, {'O', 'T', 'I', 'V'}, {'I', 'n', 'v', 'e', 'r', 't'}, 0};
/* Filled by INITIALISE; until then each name is an empty string. */
static char names[PARAMETERS][16];

static FFMixed number(uint32_t value)
{
    FFMixed m;
    /* Where pointers are 64 bits wide the value covers only half of the union, so the pointer is
       cleared first to leave no stray bits. */
    m.PointerValue = NULL;
    m.UIntValue = value;
    return m;
}

static FFMixed float_bits(float value)
{
    FFMixed m;
    m.PointerValue = NULL;
    /* Copies the bit pattern instead of converting: 1.0 travels as 0x3F800000, not as 1. */
    memcpy(&m.UIntValue, &value, sizeof value);
    return m;
}

static float default_of(uint32_t index)
{
    return index == 0 ? 1.0f : 0.25f;
}

/* Relies on the caller to have checked that the frame has a first input. Draws into whatever
   framebuffer and viewport are current. */
static void draw(instance* self, const ProcessOpenGLStruct* frame)
{
    const FFGLTextureStruct* input = frame->inputTextures[0];
    /* The picture may fill just a corner of its texture: 640 of 1024 texels gives s = 0.625, which
       keeps the unused part out of the drawing. */
    const float s = (float)input->Width / (float)input->HardwareWidth;
    const float t = (float)input->Height / (float)input->HardwareHeight;
    const float amount = self->values[0];
    const GLfloat constant[4] = {amount, amount, amount, amount};
    glBindTexture(GL_TEXTURE_2D, input->Handle);
    glEnable(GL_TEXTURE_2D);
    /* out = (1 - in) x amount + in x (1 - amount); alpha from the input. */
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    /* Interpolation computes source0 x source2 + source1 x (1 - source2). With an input of 0.2 and
       an amount of 0.25 that is 0.8 x 0.25 + 0.2 x 0.75 = 0.35. */
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_ONE_MINUS_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(s, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(s, t);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, t);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    /* GL_MODULATE is the GL default; the mode, the texturing switch and the binding are put back
       to defaults, not to what the host had set before. */
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

#ifdef FFGL_TEST_NO_ENTRY
/* The library still loads, but a lookup of "plugMain" finds nothing. */
#define ENTRY_NAME plugMainMissing
#else
#define ENTRY_NAME plugMain
#endif

/* The single entry point: the code selects the function, and the input is read as a value or a
   pointer accordingly. The visibility attribute keeps the symbol exported even when the build
   hides symbols by default. */
__attribute__((visibility("default"))) FFMixed ENTRY_NAME(uint32_t code, FFMixed input, void* instance_id)
{
    instance* self = (instance*)instance_id;
    switch (code) {
    case 0: /* GETINFO */
        return (FFMixed){.PointerValue = &info};
    case 1: /* INITIALISE */
        for (int i = 0; i < PARAMETERS; ++i) {
            snprintf(names[i], sizeof names[i], "P%d", i);
        }
        if (PARAMETERS == 1) {
            strcpy(names[0], "Amount");
        }
        ++ffgl_test_initialised;
        return number(FF_SUCCESS);
    case 2: /* DEINITIALISE */
        --ffgl_test_initialised;
        return number(FF_SUCCESS);
    case 4: /* GETNUMPARAMETERS */
        return number(PARAMETERS);
    case 5: /* GETPARAMETERNAME */
        /* The name points into static storage, so the host must not free it. */
        return input.UIntValue < PARAMETERS ? (FFMixed){.PointerValue = names[input.UIntValue]} : number(FF_FAIL);
    case 6: /* GETPARAMETERDEFAULT */
        return input.UIntValue < PARAMETERS ? float_bits(default_of(input.UIntValue)) : number(FF_FAIL);
    case 15: /* GETPARAMETERTYPE */
        return number(PARAMETERS > 1 && input.UIntValue == 1 ? FF_TYPE_TEXT : FF_TYPE_STANDARD);
    case 8: { /* SETPARAMETER */
        const SetParameterStruct* change = (const SetParameterStruct*)input.PointerValue;
        /* The index is checked before it reaches the arrays: with 70 parameters, 69 is the last
           one accepted. */
        if (!self || !change || change->ParameterNumber >= PARAMETERS) {
            return number(FF_FAIL);
        }
        float value;
        /* The reverse of float_bits: the value arrives as the float's bit pattern. */
        memcpy(&value, &change->NewParameterValue.UIntValue, sizeof value);
        self->values[change->ParameterNumber] = value;
        ffgl_test_values[change->ParameterNumber] = value;
        ++ffgl_test_value_sets[change->ParameterNumber];
        return number(FF_SUCCESS);
    }
    case 9: /* GETPARAMETER */
        return self && input.UIntValue < PARAMETERS ? float_bits(self->values[input.UIntValue]) : number(FF_FAIL);
    case 10: /* GETPLUGINCAPS */
        /* These numbers are capability selectors, separate from the function codes above: 10 asks
           for capabilities in the outer switch but for the minimum input count here. */
        switch (input.UIntValue) {
        case 4: /* PROCESSOPENGL */
        case 5: /* SETTIME */
            return number(FF_SUPPORTED);
        case 10: /* minimum input frames */
        case 11: /* maximum input frames */
            /* Minimum and maximum are both 1, so the plug-in asks for exactly one input. */
            return number(1);
        default:
            return number(FF_UNSUPPORTED);
        }
    case 18: { /* INSTANTIATEGL */
#if defined(FFGL_TEST_CRASHING)
        /* The return below is reached only if the signal is ignored or a handler returns. */
        raise(SIGSEGV);
        return number(FF_FAIL);
#elif defined(FFGL_TEST_FAILING)
        return number(FF_FAIL);
#else
        const FFGLViewportStruct* viewport = (const FFGLViewportStruct*)input.PointerValue;
        if (!viewport) {
            return number(FF_FAIL);
        }
        instance* made = (instance*)calloc(1, sizeof(instance));
        for (int i = 0; i < PARAMETERS; ++i) {
            made->values[i] = default_of((uint32_t)i);
        }
        /* Copied, so the host's structure need not outlive this call. */
        made->viewport = *viewport;
        ++ffgl_test_instances;
        ++ffgl_test_instantiations;
        /* The address is the instance id the host passes back in later calls; it stays valid until
           DEINSTANTIATEGL frees it. */
        return (FFMixed){.PointerValue = made};
#endif
    }
    case 19: /* DEINSTANTIATEGL */
        if (!self) {
            return number(FF_FAIL);
        }
        free(self);
        --ffgl_test_instances;
        return number(FF_SUCCESS);
    case 20: /* SETTIME */
        if (!self || !input.PointerValue) {
            return number(FF_FAIL);
        }
        /* The time is a double behind the pointer, not a value in the union. */
        ffgl_test_time = *(const double*)input.PointerValue;
        return number(FF_SUCCESS);
    case 17: { /* PROCESSOPENGL */
        const ProcessOpenGLStruct* frame = (const ProcessOpenGLStruct*)input.PointerValue;
        /* The order matters: the count and the array pointer are tested before the first element
           is read. */
        if (!self || !frame || frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0]) {
            return number(FF_FAIL);
        }
        const FFGLTextureStruct* in = frame->inputTextures[0];
        ffgl_test_last_input[0] = in->Width;
        ffgl_test_last_input[1] = in->Height;
        ffgl_test_last_input[2] = in->HardwareWidth;
        ffgl_test_last_input[3] = in->HardwareHeight;
        ffgl_test_last_input[4] = in->Handle;
        ffgl_test_last_host_fbo = frame->HostFBO;
        draw(self, frame);
        /* Counted after drawing, so frames refused above do not add to it. */
        ++ffgl_test_processed;
        return number(FF_SUCCESS);
    }
    default:
        return number(FF_FAIL);
    }
}
