// The checks of a fuzz target: a promise the code under test broke stops the
// run with "<target>: <what>" on standard error and abort(), which libFuzzer
// (or the corpus replay) reports with the input that broke it.
#pragma once

namespace vdfuzz {

class Checker {
  public:
    // `target` names the fuzz target in the message; a constant text.
    explicit constexpr Checker(const char* target) : target_(target) {}

    void operator()(bool holds, const char* what) const;

  private:
    const char* target_;
};

}  // namespace vdfuzz
