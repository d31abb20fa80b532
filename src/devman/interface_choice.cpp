// The device manager's choice of its current records, from the table's end.
#include "devman/interface_choice.h"

#include "support/ascii_case.h"

InterfaceChoice ChooseHidInterfaces(DeviceTable& table) {
    InterfaceChoice choice;
    for (uint32_t i = table.records.count; i-- > 0;) {
        _tvSDev& record = table.records.data[i];
        if (record.isHid != 1 || record.canWrite != 1 || record.canRead != 1) continue;
        if (choice.command == nullptr && record.outputReportLength > 60) choice.command = &record;
        if (choice.input == nullptr && record.inputReportLength > 60) choice.input = &record;
    }
    return choice;
}

InterfaceChoice ChoosePipeInterfaces(DeviceTable& table) {
    InterfaceChoice choice;
    for (uint32_t i = table.records.count; i-- > 0;) {
        _tvSDev& record = table.records.data[i];
        if (record.isHid != 0) continue;
        if (choice.command == nullptr && record.canWrite == 1 && record.canRead == 0) choice.command = &record;
        if (choice.input == nullptr && record.canWrite == 0 && record.canRead == 1) choice.input = &record;
    }
    return choice;
}

bool SamePathIgnoringCase(const char* a, const char* b) {
    return a != nullptr && b != nullptr && CompareIgnoringAsciiCase(a, b) == 0;
}
