#pragma once
// The root of every exception this program raises: an exception that holds
// a message text. Engine texts are Windows-1252 bytes, application texts UTF-8.
#include <exception>
#include <string>
#include <utility>

namespace plat::os {

class Exception : public std::exception {
public:
  Exception() = default;
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  ~Exception() override = default;

  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string value) { FMessage = std::move(value); }
  const char* what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
};

// A file could not be opened, read or written; ErrorCode is the system's
// error number (0 when there is none).
class EInOutError : public Exception {
public:
  explicit EInOutError(std::string message, int errorCode = 0)
      : Exception(std::move(message)), FErrorCode(errorCode) {}
  int ErrorCode() const noexcept { return FErrorCode; }

private:
  int FErrorCode;
};

// A text could not be converted or formatted.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// An index outside a list ("List index out of bounds (%d)").
class EListError : public Exception {
public:
  using Exception::Exception;
};

// The system could not give the memory asked for.
class EOutOfMemory : public Exception {
public:
  using Exception::Exception;
};

// Integer arithmetic failed ("Division by zero", "Integer overflow").
class EIntError : public Exception {
public:
  using Exception::Exception;
};
class EDivByZero : public EIntError {
public:
  using EIntError::EIntError;
};
class EIntOverflow : public EIntError {
public:
  using EIntError::EIntError;
};

// Floating-point arithmetic failed.
class EMathError : public Exception {
public:
  using Exception::Exception;
};
class EZeroDivide : public EMathError {  // "Floating point division by zero"
public:
  using EMathError::EMathError;
};
class EOverflow : public EMathError {  // "Floating point overflow"
public:
  using EMathError::EMathError;
};
class EInvalidOp : public EMathError {  // "Invalid floating point operation"
public:
  using EMathError::EMathError;
};

}  // namespace plat::os
