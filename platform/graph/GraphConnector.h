// GraphConnector: intelligent connection for a FilterGraph, run under the graph lock by
// IGraphBuilder::Render and Connect.
//
// From an output pin it takes the pin's media types in order and, for each, the filters the
// filter mapper matches for it (EnumMatchingFilters above MERIT_DO_NOT_USE, highest merit
// first; each class tried once per pin). It makes a candidate with CoCreateInstance, adds it
// under its registered name and connects the output pin to each of the candidate's free
// input pins through the output pin's own IPin::Connect (so the upstream's negotiation runs).
// Render succeeds when the candidate has no output pin (a renderer) or every one of its output
// pins renders in turn; Connect succeeds when an output pin of the chain connects to the
// target input pin. A candidate that leads nowhere is disconnected and removed with what was
// added after it, and the next one tried; the search goes at most kMaxDepth filters deep.
// On failure everything the call added is gone again and the starting pin is unconnected.
#pragma once

#include "com/ComPtr.h"
#include "graph/FilterGraph.h"
#include "graph/FilterInterfaces.h"
#include "graph/FilterMapper.h"

#include <vector>

namespace platform::graph {

class GraphConnector {
public:
    static constexpr int kMaxDepth = 5;

    // The caller holds the graph's lock for the connector's life.
    explicit GraphConnector(FilterGraph& graph);
    ~GraphConnector();
    GraphConnector(const GraphConnector&) = delete;
    GraphConnector& operator=(const GraphConnector&) = delete;

    // S_OK, or VFW_E_ALREADY_CONNECTED, VFW_E_INVALID_DIRECTION, VFW_E_CANNOT_RENDER (no chain
    // ends in a renderer), E_POINTER.
    HRESULT Render(IPin* out);
    // A direct connection first, then one through filters the mapper offers: S_OK or
    // VFW_E_CANNOT_CONNECT (or the direct attempt's failure when nothing else was found).
    HRESULT Connect(IPin* out, IPin* in);

private:
    // Extend from the top, or E_OUTOFMEMORY when building the chain ran out of memory (what it
    // added is then still in m_added, for the caller to remove).
    HRESULT ExtendOrNoMemory(IPin* out, IPin* target) REQUIRES(m_graph.m_lock);
    HRESULT Extend(IPin* out, IPin* target, int depth) REQUIRES(m_graph.m_lock);
    HRESULT TryCandidate(IPin* out, REFCLSID clsid, LPCWSTR name, IPin* target, int depth)
        REQUIRES(m_graph.m_lock);
    void RemoveAddedSince(size_t mark) REQUIRES(m_graph.m_lock);

    FilterGraph& m_graph;
    platform::ComPtr<IFilterMapper> m_mapper;
    std::vector<IBaseFilter*> m_added; // not counted: the graph holds them
};

} // namespace platform::graph
