// The environment variables the program reads (PATH, SVGA and the MURV_ settings of the
// graphics screen). A real run reads the process environment; a test sets its own.
#pragma once

#include <map>
#include <string>

namespace murv {

class Environment {
 public:
  // Reads the process environment at every look-up, and knows where the program is.
  static Environment Process();

  void Set(const std::string& name, const std::string& value) { values_[name] = value; }
  // As GetEnv: the value, or "" when the variable is not set. A value set here wins over
  // the process environment.
  std::string GetEnv(const std::string& name) const;

  // The directory of the running program (with its final separator), "" when unknown.
  const std::string& ProgramDirectory() const { return program_directory_; }

 private:
  bool from_process_ = false;
  std::string program_directory_;
  std::map<std::string, std::string> values_;
};

}  // namespace murv
