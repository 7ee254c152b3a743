/* Stand-ins for the DMX interface makers' driver libraries and the e:cue device driver, built by the
 * tests in several forms (one per FAKE_* definition). They behave as a connected interface would and
 * export functions of their own through which the tests drive them and read what they were given.
 * Environment variables change their answers: FAKE_DASHARD_OPEN (the DasHard open result, default
 * 25), FAKE_USBDMX_NONE (no interface connected), FAKE_ECUE_SECTIONS / _WIDTH / _HEIGHT (the patch). */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static int env_int(const char* name, int fallback)
{
    const char* text = getenv(name);
    return text ? atoi(text) : fallback;
}

#if defined(FAKE_DASHARD) || defined(FAKE_DASHARD2006)
static int commands[64];
static int command_count;

static int command(int number, int parameter, unsigned char* block, int open_result, int input_size)
{
    int i;
    if (command_count < 64) {
        commands[command_count++] = number;
    }
    switch (number) {
    case 1:
        return open_result;
    case 8:
        if (!block || parameter != input_size) {
            return -1;
        }
        for (i = 0; i < 512; ++i) {
            block[3 + i] = (unsigned char)(i * 2 + 1);
        }
        return input_size;
    default:
        return 0;
    }
}

/* The commands received so far. */
int fake_soundlight_commands(int* out, int size)
{
    int i;
    for (i = 0; i < command_count && i < size; ++i) {
        out[i] = commands[i];
    }
    return command_count;
}
#endif

#ifdef FAKE_DASHARD
int DasHardCommand(int number, int parameter, unsigned char* block)
{
    return command(number, parameter, block, env_int("FAKE_DASHARD_OPEN", 25), 515);
}
#endif

#ifdef FAKE_DASHARD2006
int DasUsbCommand(int number, int parameter, unsigned char* block)
{
    return command(number, parameter, block, 0, 512);
}
#endif

#ifdef FAKE_USBDMX
static unsigned char* link_output;
static unsigned char* link_input;
static void (*input_changed)(void);
static int mode;

int OpenLink(const char* serial, unsigned char* output, unsigned char* input)
{
    (void)serial;
    link_output = output;
    link_input = input;
    return 1;
}
int CloseLink(const char* serial)
{
    (void)serial;
    link_output = link_input = 0;
    return 1;
}
int CloseAllLinks(void) { return 1; }
int SetInterfaceMode(const char* serial, unsigned char m)
{
    (void)serial;
    mode = m;
    return 1;
}
int GetAllOpenedInterfaces(char* serials) { (void)serials; return 1; }
int GetAllConnectedInterfaces(char* serials)
{
    memset(serials, '0', 32 * 16);
    if (!getenv("FAKE_USBDMX_NONE")) {
        memcpy(serials, "ABCDEFGH12345678", 16);
    }
    return 1;
}
int RegisterInterfaceChangeNotification(void (*handler)(void)) { (void)handler; return 1; }
int UnregisterInterfaceChangeNotification(void) { return 1; }
int RegisterInputChangeNotification(void (*handler)(void))
{
    input_changed = handler;
    return 1;
}
int UnregisterInputChangeNotification(void)
{
    input_changed = 0;
    return 1;
}

/* The driver receiving DMX: writes the input block and tells the program. */
int fake_usbdmx_receive(const unsigned char* levels)
{
    if (!link_input || !input_changed) {
        return 0;
    }
    memcpy(link_input, levels, 512);
    input_changed();
    return 1;
}
/* The output block the driver sends, and the mode it was set to. */
const unsigned char* fake_usbdmx_output(int* set_mode)
{
    *set_mode = mode;
    return link_output;
}
#endif

#ifdef FAKE_ECUE
struct frame_record {
    uint32_t size, pixel_format, width, height;
    const void* pixels;
};
static unsigned char last_frame[64 * 64 * 4];
static uint32_t frame_width, frame_height, frame_format, frame_size;
static int frames, init_code, removed, closed;
static unsigned char init_block[40];

int EcueInit(uint32_t code, const void* parameters, uint32_t length, uint32_t flags)
{
    (void)flags;
    init_code = (int)code;
    if (length == 40) {
        memcpy(init_block, parameters, 40);
    }
    return 1;
}
int EcueLoadPatchFile(const char* file) { return file && strstr(file, ".patch") != 0; }
int EcueGetSectionCount(void) { return env_int("FAKE_ECUE_SECTIONS", 1); }
int EcueGetSectionSize(int section, int* width, int* height)
{
    (void)section;
    *width = env_int("FAKE_ECUE_WIDTH", 8);
    *height = env_int("FAKE_ECUE_HEIGHT", 4);
    return 1;
}
int EcueOnFrameBitmap(const struct frame_record* frame, uint32_t flags)
{
    size_t bytes;
    (void)flags;
    frame_size = frame->size;
    frame_format = frame->pixel_format;
    frame_width = frame->width;
    frame_height = frame->height;
    bytes = (size_t)frame->width * frame->height * 4;
    if (bytes <= sizeof last_frame) {
        memcpy(last_frame, frame->pixels, bytes);
    }
    ++frames;
    return 1;
}
int EcueMainService(void) { return 1; }
int EcueGetErrorCode(void) { return 17; }
void EcueGetErrorMessage(int code, char* text, int size)
{
    (void)code;
    strncpy(text, "the patch file is not there", (size_t)size);
}
void EcueRemoveAllDevices(void) { ++removed; }
void EcueClose(void) { ++closed; }

/* What the driver was handed: the frame count, the last frame and its record, the calls. */
const unsigned char* fake_ecue_last_frame(int* count, uint32_t* record)
{
    *count = frames;
    record[0] = frame_size;
    record[1] = frame_format;
    record[2] = frame_width;
    record[3] = frame_height;
    record[4] = (uint32_t)init_code;
    record[5] = (uint32_t)removed;
    record[6] = (uint32_t)closed;
    memcpy(&record[7], init_block, 4);
    return last_frame;
}
#endif
