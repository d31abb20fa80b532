// The HID bus on Windows: hid.dll loaded at run time, the interface opened
// with CreateFileA and no access rights, attributes, capabilities and the
// serial number from the HID library. Simulated paths never reach this file (os/hid_bus.cpp answers
// them).
#include "os/hid_bus.h"

#include <cstring>
#include <iterator>

#include "os/hid_identity.h"
#include "os/hid_native.h"
#include "os/last_error.h"
#include "os/win32/hid_entry_points.h"

namespace os {
namespace win32 {

namespace {

// Loads the HID library by name, keeps its function pointers in the HidLibrary state, and uses
// them to read strings, attributes and capabilities from an opened interface. Load must succeed
// before the native read functions are called, since they dereference the state unchecked.
// Interface handles travel as intptr_t, with -1 for a failed open, and are turned back into a
// HANDLE for each system call. Unloading drops the state, whose destructor frees the module.
template <typename Pointer>
bool Find(HMODULE module, const char* name, Pointer& pointer) {
    pointer = reinterpret_cast<Pointer>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return pointer != nullptr;
}

}  // namespace

HMODULE LoadHidEntryPoints(const char* libraryName, HidEntryPoints& entries) {
    entries = HidEntryPoints{};
    // No error dialog box when the library is missing or damaged.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(libraryName);
    // Recorded before the error mode is restored, so that no other system call comes between the
    // failure and its code.
    if (module == nullptr) SetLastPlatformError("LoadLibraryA", static_cast<long>(GetLastError()));
    SetErrorMode(previousMode);
    if (module == nullptr) return nullptr;

    // Filled apart from the caller's structure, so that a library lacking a required function
    // leaves no pointers into a module that is about to be freed.
    HidEntryPoints found;
    const bool complete = Find(module, "HidD_GetHidGuid", found.HidD_GetHidGuid) &&
                          Find(module, "HidD_GetAttributes", found.HidD_GetAttributes) &&
                          Find(module, "HidD_GetPreparsedData", found.HidD_GetPreparsedData) &&
                          Find(module, "HidD_FreePreparsedData", found.HidD_FreePreparsedData) &&
                          Find(module, "HidP_GetCaps", found.HidP_GetCaps) &&
                          Find(module, "HidD_GetManufacturerString", found.HidD_GetManufacturerString) &&
                          Find(module, "HidD_GetProductString", found.HidD_GetProductString) &&
                          Find(module, "HidP_GetSpecificValueCaps", found.HidP_GetSpecificValueCaps);
    if (!complete) {
        // The && chain stops at the first name not found, so the code belongs to that lookup. It
        // has to be read before FreeLibrary can change it.
        SetLastPlatformError("GetProcAddress", static_cast<long>(GetLastError()));
        FreeLibrary(module);
        return nullptr;
    }
    // The result is ignored: without this function the pointer stays null and ReadWideHidString
    // returns false for serial numbers.
    Find(module, "HidD_GetSerialNumberString", found.HidD_GetSerialNumberString);
    entries = found;
    return module;
}

bool ReadWideHidString(decltype(&::HidD_GetProductString) get, HANDLE device, std::string& text) {
    text.clear();
    wchar_t wide[kHidStringBytes / sizeof(wchar_t)] = {};
    if (get == nullptr || !get(device, wide, sizeof wide)) return false;
    // A string that fills the whole buffer comes without its terminating zero.
    wide[std::size(wide) - 1] = L'\0';
    char ansi[kHidStringBytes];
    // With 512 bytes, 255 characters of two bytes each and the zero take 511. A conversion that
    // needs more than the buffer returns 0, and the text stays empty.
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, nullptr, nullptr) == 0) return false;
    ansi[sizeof ansi - 1] = '\0';
    text = ansi;
    return true;
}

}  // namespace win32

HidLibrary::HidLibrary() = default;
HidLibrary::~HidLibrary() = default;

bool HidLibrary::Load() {
    if (state != nullptr) return true;
    auto loaded = std::make_unique<State>();
    loaded->module = win32::LoadHidEntryPoints("hid.dll", loaded->entries);
    if (loaded->module == nullptr) return false;
    // Set only after a complete load, so a failed attempt leaves the library unloaded and Load can
    // be called again.
    state = std::move(loaded);
    return true;
}

void HidLibrary::Unload() { state.reset(); }

Guid HidLibrary::InterfaceClass() const {
    Guid result{};
    // Before a successful Load the result is the all-zero identifier.
    if (state == nullptr) return result;
    GUID hidClass;
    state->entries.HidD_GetHidGuid(&hidClass);
    static_assert(sizeof(GUID) == sizeof(Guid));
    std::memcpy(&result, &hidClass, sizeof result);
    return result;
}

namespace {

HANDLE NativeOf(intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// Windows' capabilities, field by field; its reserved words are left out.
HidCaps CapsOf(const HIDP_CAPS& read) {
    HidCaps caps;
    caps.usage = read.Usage;
    caps.usagePage = read.UsagePage;
    caps.inputReportByteLength = read.InputReportByteLength;
    caps.outputReportByteLength = read.OutputReportByteLength;
    caps.featureReportByteLength = read.FeatureReportByteLength;
    caps.linkCollectionNodes = read.NumberLinkCollectionNodes;
    caps.input = {read.NumberInputButtonCaps, read.NumberInputValueCaps, read.NumberInputDataIndices};
    caps.output = {read.NumberOutputButtonCaps, read.NumberOutputValueCaps, read.NumberOutputDataIndices};
    caps.feature = {read.NumberFeatureButtonCaps, read.NumberFeatureValueCaps, read.NumberFeatureDataIndices};
    return caps;
}

}  // namespace

intptr_t OpenNativeHid(const char* path, uint32_t collection) {
    // An interface is opened as a whole here, so any collection but 0 is refused before the system
    // is asked.
    if (collection != 0) return -1;
    // The queries in this backend need no read or write access. Asking for none also lets devices
    // open that Windows holds for itself, such as mice and keyboards.
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetLastPlatformError("CreateFileA", static_cast<long>(GetLastError()));
        return -1;
    }
    return reinterpret_cast<intptr_t>(file);
}

void CloseNativeHid(intptr_t native) { CloseHandle(NativeOf(native)); }

bool ReadNativeHidSerialNumber(const HidLibrary::State* library, intptr_t native, std::string& serial) {
    return win32::ReadWideHidString(library->entries.HidD_GetSerialNumberString, NativeOf(native), serial);
}

bool ReadNativeHidAttributes(const HidLibrary::State* library, intptr_t native, HidAttributes& attributes) {
    HIDD_ATTRIBUTES read{};
    // HidD_GetAttributes expects the structure's size to be filled in by the caller.
    read.Size = sizeof read;
    if (!library->entries.HidD_GetAttributes(NativeOf(native), &read)) return false;
    attributes.vendorId = read.VendorID;
    attributes.productId = read.ProductID;
    attributes.versionNumber = read.VersionNumber;
    return true;
}

bool ReadNativeHidCapabilities(const HidLibrary::State* library, intptr_t native, HidCaps& caps,
                               bool& hasContactWidth) {
    const win32::HidEntryPoints& hid = library->entries;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!hid.HidD_GetPreparsedData(NativeOf(native), &preparsed)) return false;

    HIDP_CAPS read{};
    // Kept instead of returning at once, so that the preparsed data is freed on success and
    // failure alike.
    const bool haveCaps = hid.HidP_GetCaps(preparsed, &read) == HIDP_STATUS_SUCCESS;
    // Room for one value capability: one Width in the first finger collection is enough to know.
    HIDP_VALUE_CAPS width[1];
    // Holds the capacity of the array on entry and the number of matches on return.
    USHORT widthCount = 1;
    const NTSTATUS widthStatus =
        hid.HidP_GetSpecificValueCaps(HidP_Input, 0x0D, 1, 0x48, width, &widthCount, preparsed);
    // Both calls above read the preparsed data, so it can be released only after them.
    hid.HidD_FreePreparsedData(preparsed);
    if (!haveCaps) return false;

    caps = CapsOf(read);
    // The count is only meaningful when the call found the usage.
    hasContactWidth = (widthStatus == HIDP_STATUS_SUCCESS || widthStatus == HIDP_STATUS_BUFFER_TOO_SMALL) &&
                      widthCount > 0;
    return true;
}

}  // namespace os
