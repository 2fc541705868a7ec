#include "platform/environment.h"

#include <unistd.h>

#include <array>
#include <cstdlib>

namespace murv {

Environment Environment::Process() {
  Environment environment;
  environment.from_process_ = true;
  std::array<char, 4096> path{};
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length > 0) {
    const std::string program(path.data(), static_cast<size_t>(length));
    const size_t slash = program.rfind('/');
    if (slash != std::string::npos) environment.program_directory_ = program.substr(0, slash + 1);
  }
  return environment;
}

std::string Environment::GetEnv(const std::string& name) const {
  auto found = values_.find(name);
  if (found != values_.end()) return found->second;
  if (!from_process_) return "";
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : "";
}

}  // namespace murv
