// libFuzzer target for the .tfw container decoder: any bytes are checked,
// and a container that passes the check must decode to the same size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/tfw_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t checked = tfw::DecodeTfw(data, size, nullptr, 0);
    if (checked == 0) return 0;
    std::vector<char> text(checked);
    if (tfw::DecodeTfw(data, size, text.data(), text.size()) != checked) __builtin_trap();
    if (checked > 1 && tfw::DecodeTfw(data, size, text.data(), checked - 1) != 0) __builtin_trap();
    return 0;
}
