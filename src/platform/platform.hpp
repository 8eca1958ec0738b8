#pragma once
// The operating-system services program logic uses, each behind a small interface.
// `platform/x11`, `platform/linux` and `platform/pulse` implement them; `platform/fake` serves
// unit tests. Each subsystem adds its interface as a pointer member, set by the assembly.

namespace platform {

struct Platform {
};

}  // namespace platform
