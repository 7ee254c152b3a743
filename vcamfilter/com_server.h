#pragma once
// The in-process server side of the layer: the table of classes a library serves (its factory
// templates, defined by the library as g_Templates and g_cTemplates), their class factory, the
// filter registration data, and what the library's entry points do with them.

#include "vcamfilter/interfaces.h"

struct AMOVIESETUP_MEDIATYPE {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};

struct AMOVIESETUP_PIN {
    const WCHAR* strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const AMOVIESETUP_MEDIATYPE* lpMediaType;
};

struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};

using new_object_function = CUnknown* (*)(IUnknown* outer, HRESULT* result);
using init_routine = void (*)(BOOL loading, const CLSID* class_id);

struct CFactoryTemplate {
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    new_object_function m_lpfnNew;
    init_routine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    bool IsClassID(REFCLSID id) const { return *m_ClsID == id; }
    CUnknown* CreateInstance(IUnknown* outer, HRESULT* result) const { return m_lpfnNew(outer, result); }
};

// Defined by the library that serves the classes.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// The class object of one template: makes its objects, and can keep the library loaded.
class CClassFactory final : public IClassFactory {
public:
    explicit CClassFactory(const CFactoryTemplate* of);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // Aggregation is offered only for IUnknown. An object whose construction reported a failure
    // is discarded.
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

    static bool IsLocked();

private:
    ~CClassFactory() = default;
    const CFactoryTemplate* factory_template;
    std::atomic<ULONG> references{0};
};

// The implementations behind the library's DllGetClassObject, DllCanUnloadNow and DllMain.
HRESULT get_class_object(REFCLSID class_id, REFIID iid, void** object);
HRESULT can_unload_now();
// reason: 1 when the library is loaded, 0 when it is unloaded. instance: any address inside the
// library, which tells the library's own file.
BOOL DllEntryPoint(void* instance, DWORD reason, void* reserved);

// Registers (true) or removes (false) every class of the table as a server of this library and
// every filter of it under the filter category.
HRESULT AMovieDllRegisterServer2(BOOL do_register);
// Enters (true) or removes (false) one filter in the filter category.
HRESULT register_filter_setup(const AMOVIESETUP_FILTER& filter, bool do_register);
