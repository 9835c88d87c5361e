// The transcript answers the chat view reads, as the back end writes them.

export interface ChatTranscriptRecord {
  agent_id: string;
  session_key: string;
  session_id: string;
  transcript_path: string;
  updated_at: number | null;
  last_modified_ms: number | null;
  chat_type: string | null;
  user_preview: string | null;
  assistant_preview: string | null;
  searchable_text: string;
}

export interface ChatTranscriptTurn {
  agent_id: string;
  session_key: string;
  session_id: string;
  transcript_path: string;
  updated_at: number | null;
  last_modified_ms: number | null;
  chat_type: string | null;
  turn_id: string;
  turn_index: number;
  turn_started_ms: number | null;
  turn_completed_ms: number | null;
  turn_timestamp_ms: number | null;
  user_text: string | null;
  assistant_text: string | null;
  searchable_text: string;
}

export interface ChatTranscriptPage {
  records?: ChatTranscriptRecord[];
  turns?: ChatTranscriptTurn[];
  offset: number;
  next_offset: number | null;
  has_more: boolean;
  total: number;
}

export interface ChatTraceEvent {
  id: string;
  session_key: string;
  source: string;
  event_type: string;
  timestamp_ms: number | null;
  summary: string;
  text: string;
}
