#pragma once
// Interface, class, media-type and category identifiers the capture filter and its clients use,
// with the values the Windows component interfaces of the same names carry.

#include "vcamfilter/com_types.h"

// The capture filter's class; its text form also names the shared frame block.
extern const CLSID CLSID_VantorellVirtualCamera;

extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;
extern const IID IID_IPersist;
extern const IID IID_IMediaFilter;
extern const IID IID_IBaseFilter;
extern const IID IID_IPin;
extern const IID IID_IEnumPins;
extern const IID IID_IEnumMediaTypes;
extern const IID IID_IMemAllocator;
extern const IID IID_IMediaSample;
extern const IID IID_IMemInputPin;
extern const IID IID_IQualityControl;
extern const IID IID_IAMStreamConfig;
extern const IID IID_IKsPropertySet;
extern const IID IID_IAMovieSetup;

extern const GUID MEDIATYPE_Video;
extern const GUID MEDIASUBTYPE_RGB32;
extern const GUID MEDIASUBTYPE_NULL;
extern const GUID FORMAT_VideoInfo;
extern const CLSID CLSID_NULL;

extern const GUID AMPROPSETID_Pin;
extern const GUID PIN_CATEGORY_CAPTURE;
constexpr DWORD AMPROPERTY_PIN_CATEGORY = 0;
constexpr DWORD KSPROPERTY_SUPPORT_GET = 1;
constexpr DWORD KSPROPERTY_SUPPORT_SET = 2;

extern const CLSID CLSID_LegacyAmFilterCategory;
extern const CLSID CLSID_VideoInputDeviceCategory;

constexpr DWORD MERIT_NORMAL = 0x00600000;
constexpr DWORD MERIT_DO_NOT_USE = 0x00200000;
