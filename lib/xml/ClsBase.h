#pragma once
#include "base/QuiverObject.h"
#include "log/Logger.h"
#include "text/StringBuffer.h"

// The interface root of the facade objects. Every operation here does
// nothing (or reports false); ClsBase gives them their meaning.
class ClsBaseI {
public:
    virtual ~ClsBaseI() = default;
    virtual void noOperation() {}
    virtual bool GetOptionFlag() const { return false; }
    virtual void SetOptionFlag(bool value) {}
    virtual void GetLogFilePath(StringBuffer& out) const {}
    virtual void SetLogFilePath(const char* path) {}
    virtual void GetLogText(StringBuffer& out) {}
    virtual void GetLogXml(StringBuffer& out) {}
    virtual void GetLogHtml(StringBuffer& out) {}
    virtual bool SaveLogXml(const char* path) { return false; }
};

// A facade object with its own diagnostic log.
class ClsBase : public ClsBaseI, public QuiverObject {
public:
    ClsBase() = default;
    ClsBase(const ClsBase&) = delete;
    ClsBase& operator=(const ClsBase&) = delete;
    ~ClsBase() override = default;

    void noOperation() override {}
    bool GetOptionFlag() const override { return m_optionFlag; }
    void SetOptionFlag(bool value) override { m_optionFlag = value; }
    void GetLogFilePath(StringBuffer& out) const override;
    void SetLogFilePath(const char* path) override;
    void GetLogText(StringBuffer& out) override;
    void GetLogXml(StringBuffer& out) override;
    void GetLogHtml(StringBuffer& out) override;
    bool SaveLogXml(const char* path) override;

protected:
    Logger m_log;

private:
    bool m_optionFlag = false;
};
