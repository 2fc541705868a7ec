#include "platform/environment.h"

#include <cstdlib>

namespace murv {

Environment Environment::Process() {
  Environment environment;
  environment.from_process_ = true;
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
