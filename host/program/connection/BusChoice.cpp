#include "host/program/connection/BusChoice.h"

#include "platform/Environment.h"

namespace Host {
namespace {

constexpr const char16_t* busVariable = u"BREVANT_BUS";
constexpr const char16_t* roleVariable = u"BREVANT_BUS_ROLE";

const char16_t* nameOf(BusRole role) {
    switch (role) {
        case BusRole::host:
            return u"host";
        case BusRole::product:
            return u"product";
        case BusRole::viewer:
            return u"viewer";
        case BusRole::watcher:
            break;
    }
    return u"watcher";
}

// "nats://user:password@host" has what nobody else is to read.
std::u16string withoutCredentials(const std::u16string& address) {
    const size_t begin = address.find(u"//"), end = address.rfind(u'@');
    if (begin == address.npos || end == address.npos || end < begin)
        return address;
    return address.substr(0, begin + 2) + address.substr(end + 1);
}

}  // namespace

void chooseBus(const std::u16string& bus, BusRole role) {
    if (!bus.empty())
        Platform::setEnvironment(busVariable, bus);
    Platform::setEnvironment(roleVariable, nameOf(role));
}

BusChoice busChoice() {
    const std::u16string bus = Platform::environment(busVariable);
    if (bus.empty() || bus == u"embedded")
        return {true, u"embedded"};
    return {false, withoutCredentials(bus)};
}

}  // namespace Host
