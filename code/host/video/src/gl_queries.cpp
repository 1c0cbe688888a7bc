// Occlusion queries (samples passed) and event queries (fences). Results are
// read without waiting: GetQueryData answers false until OpenGL has them, a
// frame later as a rule.
#include "gl_graphics_device.h"

namespace Host
{

// An event query gets no OpenGL object here; its fence is made by EndQuery, so its creation only
// takes a pool slot.
QueryHandle CGlGraphicsDevice::CreateQuery(QueryType type)
{
	if (m_queryPool.Full())
	{
		Say("gl.pool.full", "CreateQuery: too many resources of this kind");
		return {};
	}
	if (type != QueryType::Occlusion && type != QueryType::Event)
	{
		Say("gl.query.type", "CreateQuery: query type %u is not supported", static_cast<uint32_t>(type));
		return {};
	}
	GlQuery query;
	query.type = type;
	query.refs = 1;
	if (type == QueryType::Occlusion)
		glGenQueries(1, &query.id);
	return QueryHandle{m_queryPool.Add(std::move(query))};
}

void CGlGraphicsDevice::BeginQuery(QueryHandle handle)
{
	GlQuery* query = m_queryPool.Find(handle.value);
	if (query == nullptr)
	{
		Say("gl.handle.query", "BeginQuery: a released or unknown query");
		return;
	}
	if (query->type != QueryType::Occlusion)
	{
		Say("gl.query.begin", "BeginQuery: an event query is only ended");
		return;
	}
	// OpenGL runs one samples-passed query at a time. m_activeOcclusion holds the running one's
	// id, and EndQuery or FreeQuery must set it back to 0 before another can begin.
	if (m_activeOcclusion != 0)
	{
		Say("gl.query.nested", "BeginQuery: another occlusion query is running");
		return;
	}
	glBeginQuery(GL_SAMPLES_PASSED, query->id);
	query->active = true;
	m_activeOcclusion = query->id;
}

void CGlGraphicsDevice::EndQuery(QueryHandle handle)
{
	GlQuery* query = m_queryPool.Find(handle.value);
	if (query == nullptr)
	{
		Say("gl.handle.query", "EndQuery: a released or unknown query");
		return;
	}
	if (query->type == QueryType::Event)
	{
		// An event query may be ended repeatedly: each end replaces the fence, so the old one is
		// deleted first or it would leak.
		if (query->sync != nullptr)
			glDeleteSync(query->sync);
		query->sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
	}
	else
	{
		if (!query->active)
		{
			Say("gl.query.end", "EndQuery: the occlusion query was not begun");
			return;
		}
		glEndQuery(GL_SAMPLES_PASSED);
		query->active = false;
		m_activeOcclusion = 0;
	}
	// Clearing flushed lets the next GetQueryData flush once more, for the commands of this end.
	query->issued = true;
	query->flushed = false;
}

bool CGlGraphicsDevice::GetQueryData(QueryHandle handle, uint32_t& result)
{
	GlQuery* query = m_queryPool.Find(handle.value);
	if (query == nullptr)
	{
		Say("gl.handle.query", "GetQueryData: a released or unknown query");
		return false;
	}
	if (!query->issued)
		return false;
	// The first look after an end sends the commands on, so the answer comes
	// even when nothing else flushes.
	if (query->type == QueryType::Event)
	{
		// A timeout of 0 only polls. A first look may flush, time out and answer false; a later
		// one passes no flag, finds the fence signaled and sets result to 1. A failed wait also
		// answers false, leaving result untouched.
		const GLenum status = glClientWaitSync(query->sync, query->flushed ? 0 : GL_SYNC_FLUSH_COMMANDS_BIT, 0);
		query->flushed = true;
		if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED)
			return false;
		result = 1;
		return true;
	}
	GLuint available = GL_FALSE;
	glGetQueryObjectuiv(query->id, GL_QUERY_RESULT_AVAILABLE, &available);
	if (available != GL_TRUE)
	{
		// Only the first unsuccessful look flushes, so a caller polling in a loop does not flush
		// on each pass.
		if (!query->flushed)
			glFlush();
		query->flushed = true;
		return false;
	}
	GLuint samples = 0;
	glGetQueryObjectuiv(query->id, GL_QUERY_RESULT, &samples);
	result = samples;
	return true;
}

// Releases the OpenGL objects but leaves the pool slot alone. A query still running is ended
// first, otherwise m_activeOcclusion would make BeginQuery refuse every later one.
void CGlGraphicsDevice::FreeQuery(GlQuery& query)
{
	if (query.active)
	{
		glEndQuery(GL_SAMPLES_PASSED);
		m_activeOcclusion = 0;
	}
	if (query.id != 0)
		glDeleteQueries(1, &query.id);
	if (query.sync != nullptr)
		glDeleteSync(query.sync);
}

} // namespace Host
