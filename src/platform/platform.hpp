#pragma once
// The operating-system services program logic uses, each behind a small interface.
// `platform/x11`, `platform/linux` and `platform/pulse` implement them; `platform/fake` serves
// unit tests. Each subsystem adds its interface as a pointer member, set by the assembly.

namespace platform {

class SecretStore;
class Folders;
class Processes;
class MachineId;
class Opener;
class Desktop;
class AudioCapture;

struct Platform {
  SecretStore* secrets = nullptr;
  Folders* folders = nullptr;
  Processes* processes = nullptr;
  MachineId* machine_id = nullptr;
  Opener* opener = nullptr;
  Desktop* desktop = nullptr;
  AudioCapture* capture = nullptr;
};

}  // namespace platform
