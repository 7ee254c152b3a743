// The capture filter library as capture programs use it: loaded with dlopen from the build, its
// filter made through the exported class factory and driven through its interfaces only.
// Every test has a registry of its own (XDG_CONFIG_HOME in a temporary folder). The frame block
// is shared with whatever else runs, so these tests leave pixel contents to the end-to-end tests.

#include "vcamfilter/client/capture_session.h"
#include "vcamfilter/guids.h"
#include "vcamfilter/library_exports.h"
#include "vcamfilter/media_type.h"
#include "vcamfilter/video_formats.h"

#include "platform/class_registry.h"
#include "shell/virtual_camera_block.h"

#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Without the variable the library is looked for in the working directory.
std::string library_path()
{
    const char* build = std::getenv("ORVELLA_BUILD_DIR");
    return std::string(build ? build : ".") + "/libvcamfilter.so";
}

// Keeps the library loaded for a whole suite, while each test gets a fresh registry folder through
// config_home. The objects made by the helpers carry a reference that the test must release
// itself; several tests end by asking can_unload_now, which shows a forgotten one. FilterSettings
// derives from this class and, as a suite of its own, runs the set-up again and refills the same
// static members.
class FilterLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // RTLD_NOW resolves the library's functions at load, so a missing one fails here and not
        // in the middle of a test. RTLD_LOCAL keeps its symbols from serving libraries loaded
        // later, and so the entry points are fetched by name with dlsym.
        library = dlopen(library_path().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        get_class_object = reinterpret_cast<DllGetClassObject_function>(dlsym(library, "DllGetClassObject"));
        can_unload_now = reinterpret_cast<DllCanUnloadNow_function>(dlsym(library, "DllCanUnloadNow"));
        register_server = reinterpret_cast<DllRegisterServer_function>(dlsym(library, "DllRegisterServer"));
        ASSERT_TRUE(get_class_object && can_unload_now && register_server);
    }
    static void TearDownTestSuite()
    {
        if (library) {
            dlclose(library);
        }
    }

    // Stores the virtual-camera settings as the media settings dialog does; nullptr leaves one out.
    void store_settings(const char* width, const char* height, const char* fps)
    {
        platform::file_registry registry = platform::file_registry::for_current_user();
        const char* names[] = {"width", "height", "fps"};
        const char* values[] = {width, height, fps};
        for (int i = 0; i < 3; ++i) {
            // A null value leaves the entry untouched and does not remove it. A second call with
            // only a rate therefore changes the rate and keeps the size stored before.
            if (values[i]) {
                ASSERT_TRUE(registry.set("Software/Tessavane/QELBase", "media/virtual", names[i], values[i]));
            }
        }
    }

    // The checks in the helpers are EXPECTs because ASSERT cannot be used in a function that
    // returns a value; after a failure the caller gets whatever the call left in the pointer, null
    // at first.
    IClassFactory* factory()
    {
        IClassFactory* made = nullptr;
        EXPECT_EQ(get_class_object(CLSID_VantorellVirtualCamera, IID_IClassFactory, reinterpret_cast<void**>(&made)), S_OK);
        return made;
    }

    IBaseFilter* make_filter()
    {
        IClassFactory* maker = factory();
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(maker->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
        // The factory is needed only for the creation; the filter lives on its own reference.
        maker->Release();
        return filter;
    }

    static IPin* pin_of(IBaseFilter* filter)
    {
        IPin* pin = nullptr;
        EXPECT_EQ(filter->FindPin(u"Vantorell_01", &pin), S_OK);
        return pin;
    }

    // Interface is only the pointer type the caller wants back; iid decides what is asked for.
    // Tests that just compare or release pointers ask for several interfaces as IUnknown, which
    // works because each COM interface begins with its methods.
    template <typename Interface>
    static Interface* query(IUnknown* object, const IID& iid)
    {
        Interface* result = nullptr;
        EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&result)), S_OK);
        return result;
    }

    static VIDEOINFOHEADER format_of(const AM_MEDIA_TYPE& type)
    {
        VIDEOINFOHEADER format{};
        EXPECT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER));
        // A block shorter than the header is not read, and the zeroed header is returned. Copying
        // the bytes out also means the block need not be aligned and the result stays valid after
        // the media type is deleted.
        if (type.pbFormat && type.cbFormat >= sizeof(format)) {
            std::memcpy(&format, type.pbFormat, sizeof(format));
        }
        return format;
    }

    static void* library;
    static DllGetClassObject_function get_class_object;
    static DllCanUnloadNow_function can_unload_now;
    static DllRegisterServer_function register_server;

    // The folder is declared before the variable that points to it: it must exist when the
    // variable is set, and it is destroyed only after the variable has been dealt with.
    temp_folder folder{"vcamfilter_test"};
    scoped_environment_variable config_home{"XDG_CONFIG_HOME", folder.path()};
};

void* FilterLibrary::library = nullptr;
DllGetClassObject_function FilterLibrary::get_class_object = nullptr;
DllCanUnloadNow_function FilterLibrary::can_unload_now = nullptr;
DllRegisterServer_function FilterLibrary::register_server = nullptr;

// An aggregating object: it counts its own references and notes the interfaces it was asked for.
struct outer_object : IUnknown {
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        // Each request is noted and refused, so a test can tell whether a call on the inner object
        // was passed on to this one.
        asked.push_back(guid_to_text(iid));
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count is only kept, and reaching zero deletes nothing, because the tests hold this
    // object on the stack. It starts at 1 for the test's own reference.
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    ULONG references = 1;
    std::vector<std::string> asked;
};

TEST(VcamLayout, RecordsAndIdentifiersKeepTheirWindowsForms)
{
    // The sizes hold only while LONG and DWORD are four bytes, though long has eight on 64-bit
    // Linux. In VIDEOINFOHEADER two 16-byte rectangles and two 4-byte rates put AvgTimePerFrame at
    // 40; the bitmap header follows at 48 and its biSizeImage at 48 + 20 = 68.
    EXPECT_EQ(sizeof(VIDEOINFOHEADER), 88u);
    EXPECT_EQ(sizeof(VIDEO_STREAM_CONFIG_CAPS), 128u);
    EXPECT_EQ(sizeof(BITMAPINFOHEADER), 40u);
    EXPECT_EQ(offsetof(VIDEOINFOHEADER, AvgTimePerFrame), 40u);
    EXPECT_EQ(offsetof(VIDEOINFOHEADER, bmiHeader) + offsetof(BITMAPINFOHEADER, biSizeImage), 68u);
    EXPECT_EQ(offsetof(VIDEO_STREAM_CONFIG_CAPS, MinOutputSize), 60u);
    // The fields before the intervals end at 100, and eight-byte alignment moves MinFrameInterval
    // to 104 and so MaxFrameInterval to 112. Packing the record would break this.
    EXPECT_EQ(offsetof(VIDEO_STREAM_CONFIG_CAPS, MaxFrameInterval), 112u);
    EXPECT_EQ(offsetof(VIDEO_STREAM_CONFIG_CAPS, MaxBitsPerSecond), 124u);

    const struct {
        const GUID& id;
        const char* text;
    } identifiers[] = {
        {CLSID_VantorellVirtualCamera, "{6CDBD9D2-663C-4DA9-BE63-ECED9F4EE679}"},
        {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
        {IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
        {IID_IBaseFilter, "{56A86895-0AD4-11CE-B03A-0020AF0BA770}"},
        {IID_IPin, "{56A86891-0AD4-11CE-B03A-0020AF0BA770}"},
        {IID_IAMStreamConfig, "{C6E13340-30AC-11D0-A18C-00A0C9118956}"},
        {IID_IKsPropertySet, "{31EFAC30-515C-11D0-A9AA-00AA0061BE93}"},
        {AMPROPSETID_Pin, "{9B00F101-1567-11D1-B3F1-00AA003761C5}"},
        {PIN_CATEGORY_CAPTURE, "{FB6C4281-0353-11D1-905F-0000C0CC16BA}"},
        {MEDIATYPE_Video, "{73646976-0000-0010-8000-00AA00389B71}"},
        {MEDIASUBTYPE_RGB32, "{E436EB7E-524F-11CE-9F53-0020AF0BA770}"},
        {FORMAT_VideoInfo, "{05589F80-C356-11CE-BF01-00AA0055595A}"},
        {CLSID_VideoInputDeviceCategory, platform::video_input_device_category},
        {CLSID_LegacyAmFilterCategory, platform::directshow_filter_category},
    };
    // Both directions are checked, since writing and parsing could share a mistake in byte order
    // that a round trip alone would hide.
    for (const auto& entry : identifiers) {
        EXPECT_EQ(guid_to_text(entry.id), entry.text);
        GUID parsed{};
        ASSERT_TRUE(guid_from_text(entry.text, parsed)) << entry.text;
        EXPECT_TRUE(parsed == entry.id) << entry.text;
    }
    // The frame block is named by the filter's class identifier, so the three constants must be
    // changed together.
    EXPECT_EQ(guid_to_text(CLSID_VantorellVirtualCamera), virtual_camera_block_name);
    EXPECT_EQ(guid_to_text(CLSID_VantorellVirtualCamera), virtual_camera_class_id);
    GUID ignored{};
    // In turn: empty text, no braces, a last group one digit short, an underscore for a hyphen,
    // and a letter that is no hexadecimal digit.
    for (const char* bad : {"", "6CDBD9D2-663C-4DA9-BE63-ECED9F4EE679", "{6CDBD9D2-663C-4DA9-BE63-ECED9F4EE67}",
                            "{6CDBD9D2-663C-4DA9-BE63_ECED9F4EE679}", "{6CDBD9D2-663C-4DA9-BE63-ECED9F4EE67G}"}) {
        EXPECT_FALSE(guid_from_text(bad, ignored)) << bad;
    }
}

TEST_F(FilterLibrary, ServesOnlyTheFilterClassAndUnloadsWhenNothingIsAlive)
{
    // Starts as a non-null value, so the check for null below proves that the refused call cleared
    // it.
    void* object = reinterpret_cast<void*>(1);
    const GUID other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    EXPECT_EQ(get_class_object(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(get_class_object(CLSID_VantorellVirtualCamera, IID_IPin, &object), E_NOINTERFACE);
    // S_OK means the library may go, S_FALSE that it is in use. Here it shows that the refused
    // requests left no object behind.
    EXPECT_EQ(can_unload_now(), S_OK);

    IClassFactory* maker = factory();
    outer_object outer;
    // Aggregation is refused here because the request is for IBaseFilter; an outer object may ask
    // only for IUnknown at creation, as AggregatedFilterAnswersThroughItsOuterObject does.
    EXPECT_EQ(maker->CreateInstance(&outer, IID_IBaseFilter, &object), CLASS_E_NOAGGREGATION);
    // The lock belongs to the library and not to the factory that set it: it still holds after
    // that factory is released, and another factory takes it off. Each LockServer(TRUE) needs its
    // LockServer(FALSE), or the library stays in use for the tests that follow.
    EXPECT_EQ(maker->LockServer(TRUE), S_OK);
    maker->Release();
    EXPECT_EQ(can_unload_now(), S_FALSE);  // locked
    maker = factory();
    EXPECT_EQ(maker->LockServer(FALSE), S_OK);
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(maker->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    maker->Release();
    EXPECT_EQ(can_unload_now(), S_FALSE);  // a filter is alive
    filter->Release();
    EXPECT_EQ(can_unload_now(), S_OK);
}

TEST_F(FilterLibrary, FilterHandsOutThePinsStreamInterfaces)
{
    IBaseFilter* filter = make_filter();
    IPin* pin = pin_of(filter);

    for (const IID* iid : {&IID_IAMStreamConfig, &IID_IKsPropertySet}) {
        IUnknown* from_pin = query<IUnknown>(pin, *iid);
        // AddRef returns the raised count, so one less is the count before the call; the Release
        // after it puts the count back. This is read while from_pin is already held, so that only
        // the reference added by the filter's answer shows in the comparison.
        const ULONG before = filter->AddRef() - 1;
        filter->Release();
        IUnknown* from_filter = query<IUnknown>(filter, *iid);
        EXPECT_EQ(from_filter, from_pin) << guid_to_text(*iid);
        EXPECT_EQ(filter->AddRef() - 1, before + 1) << "one reference added";
        filter->Release();
        from_filter->Release();
        from_pin->Release();
    }

    for (const IID* iid : {&IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist, &IID_IAMovieSetup, &IID_IUnknown}) {
        IUnknown* answer = query<IUnknown>(filter, *iid);
        EXPECT_NE(answer, nullptr) << guid_to_text(*iid);
        if (answer) {
            answer->Release();
        }
    }
    IPersist* persist = query<IPersist>(filter, IID_IPersist);
    CLSID id{};
    EXPECT_EQ(persist->GetClassID(&id), S_OK);
    EXPECT_TRUE(id == CLSID_VantorellVirtualCamera);
    persist->Release();
    IAMovieSetup* setup = query<IAMovieSetup>(filter, IID_IAMovieSetup);
    EXPECT_EQ(setup->Register(), S_FALSE);  // the filter object carries no setup data of its own
    setup->Release();
    // Non-null again, to see that a refusal clears the caller's pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(filter->QueryInterface(IID_IMemAllocator, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    PIN_INFO info{};
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"Vantorell_01");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(info.pFilter, filter);
    // QueryPinInfo hands out the filter with a reference added, which the caller has to give back.
    info.pFilter->Release();
    IEnumPins* pins = nullptr;
    ASSERT_EQ(filter->EnumPins(&pins), S_OK);
    IPin* listed[2] = {};
    ULONG fetched = 0;
    // Two pins are asked for and one exists: S_FALSE reports fewer than wanted, while the one
    // fetched is still valid and must be released.
    EXPECT_EQ(pins->Next(2, listed, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(listed[0], pin);
    listed[0]->Release();
    pins->Release();

    pin->Release();
    filter->Release();
    // Succeeds only if the references taken above have been given back.
    EXPECT_EQ(can_unload_now(), S_OK);
}

TEST_F(FilterLibrary, AggregatedFilterAnswersThroughItsOuterObject)
{
    outer_object outer;
    IClassFactory* maker = factory();
    // This is the aggregated object's own IUnknown. It alone keeps its own count and answers for
    // the inner object; the other interfaces pass their counting and queries to the outer object.
    IUnknown* inner = nullptr;
    ASSERT_EQ(maker->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    maker->Release();

    IBaseFilter* filter = query<IBaseFilter>(inner, IID_IBaseFilter);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(outer.references, 2u) << "the interface's reference is the outer object's";
    void* other = nullptr;
    // The filter does not answer this itself: the request goes to the outer object, which refuses
    // everything. That the list holds IID_IPin alone also shows that the earlier query on inner
    // was not passed on.
    EXPECT_EQ(filter->QueryInterface(IID_IPin, &other), E_NOINTERFACE);
    EXPECT_EQ(outer.asked, std::vector<std::string>{guid_to_text(IID_IPin)}) << "asked through the outer object";
    filter->Release();
    EXPECT_EQ(outer.references, 1u);

    // The last reference to the inner object, whose end destroys the filter; the outer count is
    // not involved.
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(can_unload_now(), S_OK);
}

// Settings as stored text, null for one that is not stored, and what the pin must offer for them.
// Times are in units of 100 ns, so 25 frames a second is 10000000 / 25 = 400000. The duration
// belongs to the media type and the interval to the capabilities; they differ when the period is
// no whole number of milliseconds: 30 frames a second gives 333333 and 330000.
struct format_case {
    const char* width;
    const char* height;
    const char* fps;
    LONG expected_width;
    LONG expected_height;
    REFERENCE_TIME expected_duration;
    LONGLONG expected_interval;
};

class FilterSettings : public FilterLibrary, public ::testing::WithParamInterface<format_case> {};

TEST_P(FilterSettings, PinOffersOneFormatFromTheStoredSettings)
{
    const format_case& c = GetParam();
    store_settings(c.width, c.height, c.fps);
    IBaseFilter* filter = make_filter();
    IPin* pin = pin_of(filter);
    IAMStreamConfig* config = query<IAMStreamConfig>(pin, IID_IAMStreamConfig);

    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(config->GetFormat(&type), S_OK);
    EXPECT_TRUE(type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_RGB32 &&
                type->formattype == FORMAT_VideoInfo);
    const VIDEOINFOHEADER format = format_of(*type);
    // Four bytes a pixel without row padding: 64 x 48 gives 12288.
    const DWORD image = static_cast<DWORD>(c.expected_width * c.expected_height * 4);
    EXPECT_EQ(format.bmiHeader.biWidth, c.expected_width);
    EXPECT_EQ(format.bmiHeader.biHeight, c.expected_height);
    EXPECT_EQ(format.AvgTimePerFrame, c.expected_duration);
    EXPECT_EQ(format.bmiHeader.biSize, 40u);
    EXPECT_EQ(format.bmiHeader.biPlanes, 1);
    EXPECT_EQ(format.bmiHeader.biBitCount, 32);
    EXPECT_EQ(format.bmiHeader.biCompression, BI_RGB);
    EXPECT_EQ(format.bmiHeader.biSizeImage, image);
    EXPECT_TRUE(type->bFixedSizeSamples);
    EXPECT_EQ(type->lSampleSize, image);

    int count = 0;
    int size = 0;
    EXPECT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(size, 128);
    // One byte more than the 128-byte record, which is written from the second byte on. Both
    // buffers start zeroed, so they can be compared whole.
    BYTE caps_first[129] = {};
    BYTE caps_fifth[129] = {};
    AM_MEDIA_TYPE* caps_type = nullptr;
    AM_MEDIA_TYPE* caps_type_fifth = nullptr;
    // An odd address: the caller's bytes need not be aligned.
    ASSERT_EQ(config->GetStreamCaps(0, &caps_type, caps_first + 1), S_OK);
    // Index 5 is answered like index 0, although the pin reports a single capability.
    ASSERT_EQ(config->GetStreamCaps(5, &caps_type_fifth, caps_fifth + 1), S_OK);
    EXPECT_EQ(std::memcmp(caps_first, caps_fifth, sizeof(caps_first)), 0);
    EXPECT_TRUE(CMediaType(*caps_type) == CMediaType(*caps_type_fifth));
    EXPECT_TRUE(CMediaType(*caps_type) == CMediaType(*type));
    // The flag differs from the type that GetFormat returned, yet the two compared equal above:
    // the comparison does not take bFixedSizeSamples into account.
    EXPECT_FALSE(caps_type->bFixedSizeSamples);
    EXPECT_EQ(caps_type->lSampleSize, image);
    VIDEO_STREAM_CONFIG_CAPS caps{};
    std::memcpy(&caps, caps_first + 1, sizeof(caps));
    EXPECT_TRUE(caps.guid == FORMAT_VideoInfo);
    for (const SIZE& side : {caps.InputSize, caps.MinCroppingSize, caps.MaxCroppingSize, caps.MinOutputSize, caps.MaxOutputSize}) {
        EXPECT_EQ(side.cx, c.expected_width);
        EXPECT_EQ(side.cy, c.expected_height);
    }
    EXPECT_EQ(caps.MinFrameInterval, c.expected_interval);
    EXPECT_EQ(caps.MaxFrameInterval, c.expected_interval);
    // The bit rate is figured for 25 frames a second whatever rate is stored. The largest case,
    // 640 x 2048 x 32 bits x 25 = 1048576000, still fits a signed 32-bit number.
    EXPECT_EQ(caps.MinBitsPerSecond, c.expected_width * c.expected_height * 4 * 8 * 25);
    EXPECT_EQ(caps.MaxBitsPerSecond, caps.MinBitsPerSecond);
    DeleteMediaType(caps_type);
    DeleteMediaType(caps_type_fifth);

    // Settings the filter found missing are stored with their defaults; others stay as stored.
    platform::file_registry registry = platform::file_registry::for_current_user();
    // A stored value that cannot be used is not replaced: with a width of "4096" the pin offers
    // 320, and the registry goes on saying "4096".
    const char* stored[] = {c.width, c.height, c.fps};
    const char* defaults[] = {"320", "240", "25"};
    const char* names[] = {"width", "height", "fps"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(registry.get("Software/Tessavane/QELBase", "media/virtual", names[i]).value_or("missing"),
                  stored[i] ? stored[i] : defaults[i]);
    }

    DeleteMediaType(type);
    config->Release();
    pin->Release();
    filter->Release();
}

// One unusable side brings back both defaults, so 4096 x 100 becomes 320 x 240 and not 320 x 100,
// while 2048 is still accepted. An unusable rate falls back to 25 on its own and leaves the size
// alone.
INSTANTIATE_TEST_SUITE_P(
    StoredValues, FilterSettings,
    ::testing::Values(format_case{nullptr, nullptr, nullptr, 320, 240, 400000, 400000},
                      format_case{"0", "480", "25", 320, 240, 400000, 400000},
                      format_case{"4096", "100", "25", 320, 240, 400000, 400000},
                      format_case{"640", "2048", "30", 640, 2048, 333333, 330000},
                      format_case{"64", "48", "0", 64, 48, 400000, 400000},
                      format_case{"64", "48", "-5", 64, 48, 400000, 400000},
                      format_case{"64", "48", "5000", 64, 48, 400000, 400000},
                      format_case{"64", "48", "twelve", 64, 48, 400000, 400000}));

TEST_F(FilterLibrary, StreamCapsFollowTheRateStoredNowWhileTheFormatKeepsItsOwn)
{
    store_settings("64", "48", "25");
    IBaseFilter* filter = make_filter();
    IPin* pin = pin_of(filter);
    IAMStreamConfig* config = query<IAMStreamConfig>(pin, IID_IAMStreamConfig);
    // Stored after the filter was made, and only the rate: 10000000 / 50 = 200000 must show in the
    // capabilities, while the media type stays at the 400000 of the first rate.
    store_settings(nullptr, nullptr, "50");

    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(config->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    EXPECT_EQ(caps.MinFrameInterval, 200000);
    EXPECT_EQ(format_of(*type).AvgTimePerFrame, 400000);
    DeleteMediaType(type);
    config->Release();
    pin->Release();
    filter->Release();
}

TEST_F(FilterLibrary, OnlyThePinsOwnFormatIsAccepted)
{
    store_settings("64", "48", "25");
    IBaseFilter* filter = make_filter();
    IPin* pin = pin_of(filter);
    IAMStreamConfig* config = query<IAMStreamConfig>(pin, IID_IAMStreamConfig);
    AM_MEDIA_TYPE* own = nullptr;
    ASSERT_EQ(config->GetFormat(&own), S_OK);
    AM_MEDIA_TYPE* offered = nullptr;
    BYTE caps[128];
    ASSERT_EQ(config->GetStreamCaps(0, &offered, caps), S_OK);

    // A copy with its own format block, so own stays as it was. Only the width is changed, to show
    // that one differing field is enough for a refusal.
    CMediaType wider(*own);
    VIDEOINFOHEADER format = format_of(wider);
    format.bmiHeader.biWidth = 128;
    wider.SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof(format));
    CMediaType other_subtype(*own);
    // Any identifier other than RGB32 would do; this one is no subtype at all.
    other_subtype.subtype = MEDIATYPE_Video;

    EXPECT_EQ(config->SetFormat(own), S_OK);
    // The offered type lacks the fixed-size flag of the pin's own and is accepted all the same, so
    // a program may set just what the capabilities gave it.
    EXPECT_EQ(config->SetFormat(offered), S_OK);
    EXPECT_EQ(config->SetFormat(&wider), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(config->SetFormat(&other_subtype), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);
    EXPECT_EQ(pin->QueryAccept(own), S_OK);
    // QueryAccept refuses with S_FALSE, which counts as success for a plain failure test;
    // SetFormat refuses the same type with an error code.
    EXPECT_EQ(pin->QueryAccept(&wider), S_FALSE);

    AM_MEDIA_TYPE* after = nullptr;
    ASSERT_EQ(config->GetFormat(&after), S_OK);
    EXPECT_TRUE(CMediaType(*after) == CMediaType(*own)) << "a refused format changes nothing";

    // Types returned by GetFormat and GetStreamCaps belong to the caller, together with their
    // format blocks.
    DeleteMediaType(after);
    DeleteMediaType(offered);
    DeleteMediaType(own);
    config->Release();
    pin->Release();
    filter->Release();
}

TEST_F(FilterLibrary, PinCategoryIsCapture)
{
    IBaseFilter* filter = make_filter();
    IKsPropertySet* properties = query<IKsPropertySet>(filter, IID_IKsPropertySet);
    GUID data{};
    DWORD returned = 0;
    // The first two rows have valid buffers and fail on the set or the property alone. Either data
    // or returned may be null, but not both: null data asks for the size only, and null returned
    // reads the value without it. A buffer of 15 bytes is one short of a GUID.
    const struct {
        const GUID& set;
        DWORD id;
        void* data;
        DWORD size;
        DWORD* returned;
        HRESULT result;
    } cases[] = {
        {PIN_CATEGORY_CAPTURE, AMPROPERTY_PIN_CATEGORY, &data, 16, &returned, E_PROP_SET_UNSUPPORTED},
        {AMPROPSETID_Pin, 1, &data, 16, &returned, E_PROP_ID_UNSUPPORTED},
        {AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 16, nullptr, E_POINTER},
        {AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &data, 15, &returned, E_UNEXPECTED},
        {AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &returned, S_OK},
        {AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &data, 16, nullptr, S_OK},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(properties->Get(c.set, c.id, nullptr, 0, c.data, c.size, c.returned), c.result)
            << guid_to_text(c.set) << " " << c.id << " " << c.size;
    }
    // The size was last passed in by the fifth row, which asks for nothing else, and the
    // identifier by the sixth, so these two checks cover both ways of calling Get.
    EXPECT_EQ(returned, 16u);
    EXPECT_TRUE(data == PIN_CATEGORY_CAPTURE);

    DWORD support = 0;
    EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
    EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET);
    EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, 7, &support), E_PROP_ID_UNSUPPORTED);
    EXPECT_EQ(properties->QuerySupported(PIN_CATEGORY_CAPTURE, AMPROPERTY_PIN_CATEGORY, &support), E_PROP_SET_UNSUPPORTED);
    // The category can be read but not set, in line with the support flag above.
    EXPECT_EQ(properties->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &data, 16), E_NOTIMPL);
    properties->Release();
    filter->Release();
}

TEST_F(FilterLibrary, SamplesAreStampedFromAFrameCounterThatRestartsWithEachRun)
{
    store_settings("64", "48", "50");
    // Enters the library in this test's own registry, from which the session opens the camera by
    // its class identifier.
    ASSERT_EQ(register_server(), S_OK);
    capture_session session;
    ASSERT_TRUE(session.open_class(virtual_camera_class_id)) << session.error();
    ASSERT_TRUE(session.connect()) << session.error();
    EXPECT_EQ(session.frame_width(), 64);
    EXPECT_EQ(session.frame_height(), 48);

    // One period at 50 frames a second. Divided by 10 it is in microseconds, so frame 3 may not
    // arrive before 3 x 200000 / 10 = 60000.
    const REFERENCE_TIME duration = 200000;
    // Both runs use the same connection, so the second one shows that the counter goes back to
    // zero with a new run and not only with a new filter.
    for (int run = 0; run < 2; ++run) {
        std::vector<captured_frame> frames;
        ASSERT_TRUE(session.capture(4, std::chrono::seconds(30), [&](const captured_frame& f) { frames.push_back(f); }))
            << session.error();
        ASSERT_EQ(frames.size(), 4u);
        for (size_t n = 0; n < frames.size(); ++n) {
            const auto& frame = frames[n];
            // Times come from the frame's number and not from a clock: frame 3 runs from 600000 to
            // 800000, with media times 3 and 4, however late it arrives.
            EXPECT_EQ(frame.start, static_cast<REFERENCE_TIME>(n) * duration) << run << " " << n;
            EXPECT_EQ(frame.stop, frame.start + duration);
            EXPECT_EQ(frame.media_start, static_cast<LONGLONG>(n));
            EXPECT_EQ(frame.media_stop, static_cast<LONGLONG>(n + 1));
            EXPECT_TRUE(frame.sync_point);
            EXPECT_EQ(frame.pixels.size(), 64u * 48u * 4u);
            // Paced to the rate: frame n never comes before n periods of the run have passed (later
            // is a busy machine).
            EXPECT_GE(frame.arrival_us, static_cast<int64_t>(n) * duration / 10) << run << " " << n;
        }
    }
}

}  // namespace
