#pragma once
// A progress bar on standard error, drawn only when standard error is a terminal.
namespace qrn::cli {

class ProgressBar {
public:
    explicit ProgressBar(const char* label);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    void Update(int percent);

private:
    const char* m_label;
    bool m_enabled;
    int m_last = -1;
};

}  // namespace qrn::cli
