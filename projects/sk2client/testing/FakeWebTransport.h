#pragma once

#include "sk2client/web/WebCall.h"

#include <memory>
#include <string>
#include <vector>

// A web transport for tests: records every call it is asked to start and answers a call only when
// the test says so. Calls the client dropped stay recorded, with IsDropped set.
namespace kor::auth {

class FakeWebTransport final : public WebTransport {
public:
    struct Record {
        WebCallSpec spec;
        WebAnswer answer;
        bool finished = false;
        bool dropped = false;
    };

    std::unique_ptr<WebCall> Start(const WebCallSpec& spec) override
    {
        auto record = std::make_shared<Record>();
        record->spec = spec;
        if (!IsSignOnAddress(spec.url))
            record->finished = true;
        calls.push_back(record);
        return std::make_unique<Call>(record);
    }

    Record& Last() { return *calls.back(); }
    // Answers the latest call.
    void Answer(std::int32_t status, std::string body = {}, std::string contentType = {}, bool timedOut = false)
    {
        Record& record = Last();
        record.answer.status = status;
        record.answer.body = std::move(body);
        record.answer.contentType = std::move(contentType);
        record.answer.timedOut = timedOut;
        record.finished = true;
    }
    void AnswerRedirect(std::int32_t status, std::string location)
    {
        Record& record = Last();
        record.answer.status = status;
        record.answer.location = std::move(location);
        record.finished = true;
    }
    void TimeOut() { Answer(0, {}, {}, true); }

    std::vector<std::shared_ptr<Record>> calls;

private:
    class Call final : public WebCall {
    public:
        explicit Call(std::shared_ptr<Record> record) : m_record(std::move(record)) {}
        ~Call() override { m_record->dropped = !m_record->finished; }
        bool IsFinished() const override { return m_record->finished; }
        const WebAnswer& GetAnswer() const override { return m_record->answer; }

    private:
        std::shared_ptr<Record> m_record;
    };
};

}  // namespace kor::auth
