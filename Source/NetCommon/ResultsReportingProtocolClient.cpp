#include "NetCommon/ResultsReportingProtocolClient.h"

namespace tarn {

ResultsReportingProtocolClient::ResultsReportingProtocolClient(uint32_t competitionId, const std::string& key)
    : competitionId_(competitionId), key_(key)
{
}

void ResultsReportingProtocolClient::GetEncryptionKey(std::vector<uint8_t>& key)
{
    key.assign(key_.begin(), key_.end());
}

void ResultsReportingProtocolClient::Requeue() { ++requeues_; }

} // namespace tarn
