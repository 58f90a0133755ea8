// Device queries: begin, end and the result of the layer's query, and its life across a
// lost device.
#include "Engine/cubeQuery.h"

#include <cstring>

#include "Engine/cubeEngine.h"
#include "Engine/cubeGraphicsDevice.h"
#include "Platform/Graphics/GraphicsApi.h"

namespace tarn {

namespace {

namespace gfx = plat::gfx;

gfx::Device* QueryDevice()
{
    cubeGraphicsDevice* device = cubeEngine::GetDevice();
    return device ? device->GetAPIDevice() : nullptr;
}

// The layer's query and device of a query that was begun; false, with the error set, for
// a query without its layer object or one not begun.
bool PendingQuery(const cubeQuery& q, gfx::Query*& query, gfx::Device*& device)
{
    query = static_cast<gfx::Query*>(q.layerQuery);
    device = QueryDevice();
    if (!query || !device) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "No hw query object for %s", q.name);
        return false;
    }
    if (!q.issued) {
        cubeErrorTrack::SetError(cubeErrorTrack::kFailure, "No pending query for %s", q.name);
        return false;
    }
    return true;
}

} // namespace

cubeQuery::~cubeQuery() { ReleaseDeviceQuery(); }

int cubeQuery::Begin()
{
    auto* query = static_cast<gfx::Query*>(layerQuery);
    gfx::Device* device = QueryDevice();
    if (!query || !device) {
        SetError(kFailure, "No hw query object for %s", name);
        return -1;
    }
    if (issued) {
        SetError(kFailure, "Query already issued for %s", name);
        return -1;
    }
    if (device->IssueQuery(query, gfx::kIssueBegin) != gfx::kOk) {
        SetError(kFailure, "Error issuing query begin.");
        return -1;
    }
    issued = 1;
    return 0;
}

int cubeQuery::End()
{
    gfx::Query* query = nullptr;
    gfx::Device* device = nullptr;
    if (!PendingQuery(*this, query, device))
        return -1;
    if (device->IssueQuery(query, gfx::kIssueEnd) != gfx::kOk) {
        SetError(kFailure, "Error issuing query end.");
        return -1;
    }
    return 0;
}

int cubeQuery::GetData(void* data, int size, bool flush)
{
    gfx::Query* query = nullptr;
    gfx::Device* device = nullptr;
    if (!PendingQuery(*this, query, device))
        return -1;
    // A buffer that cannot hold the count gets nothing, rather than part of it.
    if (!data || size < static_cast<int>(gfx::Query::kDataSize))
        return -1;
    if (device->GetQueryData(query, data, static_cast<uint32_t>(size), flush ? gfx::kGetDataFlush : 0) != gfx::kOk)
        return -1;
    issued = 0;
    return 0;
}

void cubeQuery::ReleaseDeviceQuery()
{
    if (auto* query = static_cast<gfx::Query*>(layerQuery))
        query->Release();
    layerQuery = nullptr;
    issued = 0;
}

int cubeQuery::CreateDeviceQuery()
{
    ReleaseDeviceQuery();
    gfx::Device* device = QueryDevice();
    if (!device) {
        SetError(kFailure, "No HW device available for creating device query");
        return -1;
    }
    // Asked first without an object: can the layer make one of the type at all?
    int result = device->CreateQuery(queryType, nullptr);
    gfx::Query* query = nullptr;
    if (result == gfx::kOk)
        result = device->CreateQuery(queryType, &query);
    if (result != gfx::kOk || !query) {
        SetError(kFailure, "D3D::CreateQuery::%s", gfx::ResultName(result));
        return -1;
    }
    layerQuery = query;
    return 0;
}

} // namespace tarn
