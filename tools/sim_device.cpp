#include "tools/sim_device.h"

#include <fstream>
#include <string_view>

#include "tools/sim_report.h"

namespace {

constexpr std::string_view kPoll = "!DL\n";
constexpr std::string_view kBanner = "\r\nboot ready\r\n$ ";
constexpr std::string_view kPrompt = "\r\n$ ";
constexpr std::string_view kErased = "\r\nerased\r\n$ ";
constexpr std::string_view kUnknown = "\r\n?\r\n$ ";
constexpr auto kUploadPause = std::chrono::milliseconds(400);
// The most a damaged poll can start as a bootloader upload: the part of a poll matched before it
// ("!DL" whose line end was lost), then a poll with every byte doubled.
constexpr std::size_t kMaxDamagedPoll = kPoll.size() - 1 + 2 * kPoll.size();

}  // namespace

CSimDevice::CSimDevice(CSimHost& host, const CSimOptions& opts)
    : m_host(host), m_opts(opts), m_receiver(host, opts),
      m_nBootSize(opts.nBootSize >= 0 ? static_cast<std::size_t>(opts.nBootSize) : opts.strBootImage.size())
{
}

void CSimDevice::Begin(SimTime tNow)
{
    if (m_opts.nChatterMs > 0)
        m_tNextChatter = tNow + std::chrono::milliseconds(m_opts.nChatterMs);
    StartRun(tNow);
}

bool CSimDevice::IsSilent() const
{
    return m_opts.eSilentFrom != SimStep::None && m_eStep >= m_opts.eSilentFrom;
}

void CSimDevice::Send(std::string_view svBytes)
{
    if (!IsSilent())
        m_host.Send(svBytes);
}

void CSimDevice::StartRun(SimTime tNow)
{
    m_nPollMatched = 0;
    m_strBoot.clear();
    m_strLine.clear();
    if (m_opts.bXmodemOnly) {
        m_eState = State::Xmodem;
        m_eStep = SimStep::Xmodem;
        m_receiver.Start(tNow, IsSilent());
    } else {
        m_eState = State::Poll;
        m_eStep = SimStep::Poll;
    }
}

void CSimDevice::PowerCycle(SimTime tNow)
{
    if (m_eState != State::Finished)
        StartRun(tNow);
}

void CSimDevice::EndRun(SimTime tNow)
{
    m_host.Report("run complete");
    ++m_nRunsDone;
    if (m_opts.nRuns > 0 && m_nRunsDone >= m_opts.nRuns)
        m_eState = State::Finished;
    else
        StartRun(tNow);
}

void CSimDevice::AnswerPoll()
{
    if (IsSilent()) {
        m_host.Report("poll ignored");
        return;
    }
    if (m_opts.bPollEcho)
        Send(kPoll);
    Send(m_opts.bPollJunk ? "xG\n" : "G\n");
    m_host.Report("poll answered");
}

void CSimDevice::OnByte(unsigned char byIn, SimTime tNow)
{
    switch (m_eState) {
    case State::Poll:
        OnPollByte(byIn, tNow);
        break;
    case State::Bootloader:
        // With random faults a damaged poll can look like the start of a bootloader: a few bytes,
        // then a pause as long as the loader's poll interval. A real upload never pauses within
        // its first bytes (the loader sends the image in one go), though it may pause later
        // when the machine is busy. An upload that pauses later has lost a byte; the loader's
        // next line end completes it.
        if (m_opts.nChaosSeed >= 0 && !m_strBoot.empty() && m_strBoot.size() <= kMaxDamagedPoll &&
            tNow - m_tLastBootByte >= kUploadPause) {
            m_host.Report("bootloader abandoned after " + std::to_string(m_strBoot.size()) + " bytes");
            m_strBoot.clear();
            m_eState = State::Poll;
            m_eStep = SimStep::Poll;
            OnPollByte(byIn, tNow);
            break;
        }
        m_tLastBootByte = tNow;
        m_strBoot.push_back(static_cast<char>(byIn));
        if (m_strBoot.size() >= m_nBootSize)
            FinishBootloader();
        break;
    case State::Command:
        OnCommandByte(byIn, tNow);
        break;
    case State::Xmodem:
        OnXmodemOutcome(m_receiver.OnByte(byIn, tNow), tNow);
        break;
    case State::Finished:
        break;
    }
}

void CSimDevice::OnPollByte(unsigned char byIn, SimTime tNow)
{
    if (byIn == static_cast<unsigned char>(kPoll[m_nPollMatched])) {
        if (++m_nPollMatched == kPoll.size()) {
            m_nPollMatched = 0;
            AnswerPoll();
        }
        return;
    }
    // The first byte that cannot continue a poll starts the bootloader, together with the
    // part of a poll matched just before it.
    std::string strStart(kPoll.substr(0, m_nPollMatched));
    strStart.push_back(static_cast<char>(byIn));
    m_nPollMatched = 0;
    m_eState = State::Bootloader;
    m_eStep = SimStep::Prompt;
    if (m_nBootSize == 0)
        FinishBootloader();
    for (const char c : strStart)
        OnByte(static_cast<unsigned char>(c), tNow);
}

void CSimDevice::FinishBootloader()
{
    m_host.Report("bootloader " + std::to_string(m_strBoot.size()) + " bytes");
    if (!m_opts.strBootloader.empty())
        m_host.Report(m_strBoot == m_opts.strBootImage ? "bootloader matches" : "bootloader differs");
    if (!m_opts.strBootOut.empty()) {
        std::ofstream file(m_opts.strBootOut, std::ios::binary | std::ios::trunc);
        file.write(m_strBoot.data(), static_cast<std::streamsize>(m_strBoot.size()));
        if (!file)
            m_host.Report("cannot write '" + m_opts.strBootOut + "'");
    }
    m_eState = State::Command;
    m_strLine.clear();
    Send(kBanner);
}

void CSimDevice::OnCommandByte(unsigned char byIn, SimTime tNow)
{
    if (byIn == '\r')
        return;
    if (byIn != '\n') {
        if (m_strLine.size() < kMaxReportedLine)
            m_strLine.push_back(static_cast<char>(byIn));
        return;
    }
    const std::string strLine = std::move(m_strLine);
    m_strLine.clear();
    OnCommandLine(strLine, tNow);
}

void CSimDevice::OnCommandLine(const std::string& strLine, SimTime tNow)
{
    m_host.Report("command '" + EscapeForReport(strLine) + "'");
    if (strLine.empty()) {
        Send(kPrompt);
    } else if (strLine == "erase_pfall e000") {
        m_eStep = SimStep::Erase;
        if (!IsSilent()) {
            m_host.Sleep(std::chrono::milliseconds(m_opts.nEraseMs));
            Send(kErased);
        }
    } else if (strLine == "dlbinpf+b") {
        m_eStep = SimStep::Xmodem;
        m_eState = State::Xmodem;
        m_receiver.Start(tNow, IsSilent());
    } else if (strLine == "!DL") {
        // The loader has started over (a cancelled run): end this run and answer the poll.
        EndRun(tNow);
        if (m_eState == State::Poll)
            AnswerPoll();
    } else {
        Send(kUnknown);
    }
}

void CSimDevice::OnXmodemOutcome(XmodemOutcome eOutcome, SimTime tNow)
{
    switch (eOutcome) {
    case XmodemOutcome::Busy:
        break;
    case XmodemOutcome::Finished:
        EndRun(tNow);
        break;
    case XmodemOutcome::Restart:
        EndRun(tNow);
        if (m_eState == State::Poll)
            AnswerPoll();
        break;
    case XmodemOutcome::HungUp:
        m_eState = State::Finished;
        break;
    }
}

void CSimDevice::OnTick(SimTime tNow)
{
    if (m_tNextChatter && tNow >= *m_tNextChatter) {
        m_host.Send("x");
        // On the clock, not from now: late ticks do not stretch the pace.
        while (*m_tNextChatter <= tNow)
            *m_tNextChatter += std::chrono::milliseconds(m_opts.nChatterMs);
    }
    if (m_eState == State::Xmodem)
        OnXmodemOutcome(m_receiver.OnTick(tNow), tNow);
}

std::optional<SimTime> CSimDevice::NextDeadline() const
{
    std::optional<SimTime> tNext = m_eState == State::Xmodem ? m_receiver.NextDeadline() : std::nullopt;
    if (m_tNextChatter && (!tNext || *m_tNextChatter < *tNext))
        tNext = m_tNextChatter;
    return tNext;
}
