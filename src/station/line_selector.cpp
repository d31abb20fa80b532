// The --device selector.
#include "station/line_selector.h"

#include "os/device_path_display.h"
#include "support/ascii_case.h"

namespace {

bool NamesInterface(const std::string& path, const LineController& controller) {
    for (const ListedInterface& listed : controller.interfaces)
        if (CompareIgnoringAsciiCase(listed.path, path) == 0) return true;
    return false;
}

}  // namespace

std::vector<size_t> MatchSelector(const std::string& selector, const std::vector<LineController>& controllers) {
    std::vector<size_t> matches;
    if (selector.empty()) return matches;
    const std::string path = os::DevicePathFromDisplay(selector);
    for (size_t i = 0; i < controllers.size(); ++i) {
        const LineController& controller = controllers[i];
        if (controller.location == selector || (!controller.serialNumber.empty() && controller.serialNumber == selector) ||
            NamesInterface(selector, controller) || (!path.empty() && NamesInterface(path, controller)))
            matches.push_back(i);
    }
    return matches;
}

std::string ListControllers(const std::vector<LineController>& controllers) {
    if (controllers.empty()) return "  (no controller)\n";
    std::string list;
    for (const LineController& controller : controllers) {
        list += "  " + controller.location;
        list += "  serial " + (controller.serialNumber.empty() ? std::string("-") : controller.serialNumber);
        if (controller.InDownloadMode())
            list += "  download mode  " + os::DisplayDevicePath(controller.bootloaderPaths.front());
        else if (controller.InNormalMode())
            list += "  normal mode  " + os::DisplayDevicePath(controller.requestPath);
        else
            list += "  no command interface";
        list += "\n";
    }
    return list;
}
