// The only conversions between Qt strings and the SDK's BSTR strings.
#pragma once

#include "com/com.h"

#include <QString>

#include <string>

// A new BSTR with the string's UTF-16 text, owned by the caller. Throws
// api::ComError(E_OUTOFMEMORY) when it cannot be allocated.
BSTR qStringToBstr(const QString& text);
// The BSTR's text up to its terminating zero; a null BSTR gives an empty
// string. The BSTR stays the caller's.
void bstrToQString(BSTR text, QString& out);
// Wide strings are UTF-16 on every platform this program runs on.
std::u16string qStringToStdWString(const QString& text);

namespace api {
class ComError : public std::exception {
public:
    explicit ComError(HRESULT hr) : m_hr(hr) {}
    HRESULT result() const { return m_hr; }
    const char* what() const noexcept override { return "COM error"; }

private:
    HRESULT m_hr;
};
} // namespace api

// Owns one BSTR (may be null) and frees it once.
class ScopedBstr {
public:
    explicit ScopedBstr(BSTR adopted = nullptr) : m_bstr(adopted) {}
    explicit ScopedBstr(const QString& text) : m_bstr(qStringToBstr(text)) {}
    ~ScopedBstr();
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;

    BSTR get() const { return m_bstr; }
    // For SDK calls that hand a BSTR out: frees the old one first.
    BSTR* receive();
    QString toQString() const;

private:
    BSTR m_bstr = nullptr;
};
