// Family codes of the devices and their bytes per address.
#include "firmware/download_job.h"

int32_t BytesPerAddressForFamily(uint32_t familyCode) {
    switch (familyCode) {
        case 1:
        case 3:
            return 1;
        case 2:
            return 2;
        default:
            return 0;
    }
}
