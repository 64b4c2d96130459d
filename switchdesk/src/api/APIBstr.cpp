// BSTR <-> QString conversion and the scoped BSTR that frees what an SDK
// getter hands back; allocation failure throws rather than passing null on.
#include "APIBstr.h"

BSTR qStringToBstr(const QString& text)
{
    BSTR b = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), std::uint32_t(text.size()));
    if (!b)
        throw api::ComError(E_OUTOFMEMORY);
    return b;
}

void bstrToQString(BSTR text, QString& out)
{
    if (!text) {
        out.clear();
        return;
    }
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    out = QString::fromUtf16(text, int(n));
}

std::u16string qStringToStdWString(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
}

ScopedBstr::~ScopedBstr()
{
    if (m_bstr)
        SysFreeString(m_bstr);
}

BSTR* ScopedBstr::receive()
{
    if (m_bstr) {
        SysFreeString(m_bstr);
        m_bstr = nullptr;
    }
    return &m_bstr;
}

QString ScopedBstr::toQString() const
{
    QString s;
    bstrToQString(m_bstr, s);
    return s;
}
