// The commands the page can call: one row each, name, body and parameters
// (camelCase keys; arg<> is required, opt<> may be absent or null).
#include "app/command_registry.h"
#include "commands/agents/agent_commands.h"
#include "commands/agents/bootstrap_files.h"
#include "commands/autostart/autostart_commands.h"
#include "commands/channels/channel_clear.h"
#include "commands/channels/channel_commands.h"
#include "commands/channels/channel_pairing.h"
#include "commands/channels/channel_plugins.h"
#include "commands/channels/channel_save.h"
#include "commands/channels/channel_test.h"
#include "commands/channels/feishu_qr_login.h"
#include "commands/channels/weixin_accounts.h"
#include "commands/channels/weixin_qr_login.h"
#include "commands/chat/chat_commands.h"
#include "commands/config/file_lock/file_lock_status.h"
#include "commands/config/store/config_commands.h"
#include "commands/config/store/config_release_check.h"
#include "commands/config/store/env_commands.h"
#include "commands/cron/cron_commands.h"
#include "commands/gateway/connect_params.h"
#include "commands/gateway/dashboard_urls.h"
#include "commands/gateway/operator_access.h"
#include "commands/installer/environment_check.h"
#include "commands/installer/initial_config.h"
#include "commands/installer/node_deployment.h"
#include "commands/installer/openclaw_deployment.h"
#include "commands/installer/openclaw_update.h"
#include "commands/installer/uninstall.h"
#include "commands/logs/log_commands.h"
#include "commands/media/media_commands.h"
#include "commands/memory/memory_cli.h"
#include "commands/memory/memory_plugin_settings.h"
#include "commands/memory/memory_workspace.h"
#include "commands/process/probes.h"
#include "commands/providers/ai_config_commands.h"
#include "commands/providers/auth_profiles.h"
#include "commands/providers/connection_test.h"
#include "commands/providers/provider_catalogue.h"
#include "commands/providers/provider_commands.h"
#include "commands/security/security_commands.h"
#include "commands/service/client_version.h"
#include "commands/service/service_commands.h"
#include "commands/skills/skill_install.h"
#include "commands/skills/skill_list.h"
#include "commands/skills/skill_removal.h"
#include "commands/skills/skill_settings.h"
#include "commands/storage/media_files.h"
#include "commands/storage/storage_cleanup.h"
#include "commands/system/doctor.h"
#include "commands/system/folder_opener.h"
#include "commands/system/page_download.h"
#include "commands/system/system_info.h"
#include "commands/terminal/terminal_commands.h"
#include "commands/updates/client_update_check.h"
#include "commands/updates/client_update_download.h"
#include "commands/updates/install_terminal.h"

namespace qm::app {

std::vector<CommandEntry> command_table() {
  namespace config = commands::config;
  namespace service = commands::service;
  namespace autostart = commands::autostart;
  namespace gateway = commands::gateway;
  namespace process = commands::process;
  namespace installer = commands::installer;
  namespace logs = commands::logs;
  namespace media = commands::media;
  namespace memory = commands::memory;
  namespace system = commands::system;
  namespace terminal = commands::terminal;
  namespace updates = commands::updates;
  namespace providers = commands::providers;
  namespace cron = commands::cron;
  return {
      command("get_config", config::get_config),
      command("get_config_issues", config::get_config_issues),
      command("save_config", config::save_config, arg<Json>("config")),
      command("get_env_value", config::get_env_value, arg<std::string>("key")),
      command("save_env_value", config::save_env_value, arg<std::string>("key"),
              arg<std::string>("value")),
      command("get_managed_file_lock_status", config::get_managed_file_lock_status),
      command("get_or_create_gateway_token", config::get_or_create_gateway_token),
      command("resolve_dialog_default_path", config::resolve_dialog_default_path,
              arg<std::string>("rawPath"), arg<bool>("directory")),
      command("get_client_version", service::get_client_version),
      command("get_service_status", service::get_service_status),
      command("start_service", service::start_service),
      command("stop_service", service::stop_service),
      command("restart_service", service::restart_service),
      command("wait_service_job", service::wait_service_job),
      command("get_auto_start_enabled", autostart::get_auto_start_enabled),
      command("set_auto_start_enabled", autostart::set_auto_start_enabled, arg<bool>("enabled")),
      command("ensure_gateway_operator_access", gateway::ensure_gateway_operator_access),
      command("build_gateway_connect_params", gateway::build_gateway_connect_params,
              arg<std::string>("gatewayToken"), arg<std::string>("connectNonce")),
      command("get_dashboard_url", gateway::get_dashboard_url),
      command("get_dashboard_share_url", gateway::get_dashboard_share_url),
      command("probe_service_ready", process::probe_service_ready),
      command("check_port_in_use", process::check_port_in_use, arg<std::uint16_t>("port")),
      command("get_openclaw_version", process::get_openclaw_version),
      command("check_openclaw_installed", process::check_openclaw_installed),
      command("check_environment", installer::check_environment),
      command("open_install_terminal", updates::open_install_terminal,
              arg<std::string>("installType")),
      command("check_client_update", updates::check_client_update),
      command("download_client_update", updates::download_client_update),
      command("install_nodejs", installer::install_nodejs),
      command("install_openclaw", installer::install_openclaw),
      command("init_openclaw_config", installer::init_openclaw_config),
      command("check_openclaw_update", installer::check_openclaw_update),
      command("update_openclaw", installer::update_openclaw),
      command("uninstall_openclaw", installer::uninstall_openclaw,
              arg<installer::UninstallOptions>("options")),
      command("get_logs", logs::get_logs, opt<std::uint32_t>("lines")),
      command("list_log_files", logs::list_log_files),
      command("get_log_file_page", logs::get_log_file_page, arg<std::string>("fileId"),
              opt<std::uint64_t>("beforeOffset"), opt<std::uint32_t>("lines")),
      command("get_raw_log_files", logs::get_raw_log_files, opt<std::uint32_t>("lines")),
      command("search_log_file", logs::search_log_file, arg<std::string>("fileId"),
              arg<std::string>("keyword"), opt<std::uint32_t>("limit")),
      command("clear_logs", logs::clear_logs),
      // Chat transcripts and trace events
      command("list_chat_transcript_records", commands::chat::list_chat_transcript_records,
              opt<std::uint32_t>("offset"), opt<std::uint32_t>("limit"),
              opt<std::string>("keyword")),
      command("list_chat_transcript_turns", commands::chat::list_chat_transcript_turns,
              args<commands::chat::ChatTranscriptTurnsArgs>()),
      command("get_chat_session_trace_events", commands::chat::get_chat_session_trace_events,
              arg<std::string>("sessionKey"), opt<std::uint64_t>("startedMs"),
              opt<std::uint64_t>("completedMs")),
      command("terminal_create_session", terminal::terminal_create_session,
              arg<std::string>("sessionId"), opt<std::uint16_t>("cols"),
              opt<std::uint16_t>("rows")),
      command("terminal_write", terminal::terminal_write, arg<std::string>("sessionId"),
              arg<std::string>("data")),
      command("terminal_run_command", terminal::terminal_run_command, arg<std::string>("sessionId"),
              arg<std::string>("command")),
      command("terminal_resize", terminal::terminal_resize, arg<std::string>("sessionId"),
              arg<std::uint16_t>("cols"), arg<std::uint16_t>("rows")),
      command("terminal_get_snapshot", terminal::terminal_get_snapshot,
              arg<std::string>("sessionId")),
      command("terminal_close", terminal::terminal_close, arg<std::string>("sessionId")),
      command("list_cron_jobs", cron::list_cron_jobs, opt<bool>("includeDisabled")),
      command("add_cron_job", cron::add_cron_job, args<cron::CronJobForm>()),
      command("update_cron_job", cron::update_cron_job, arg<std::string>("id"),
              args<cron::CronJobForm>()),
      command("remove_cron_job", cron::remove_cron_job, arg<std::string>("id")),
      command("get_cron_job_runs", cron::get_cron_job_runs, arg<std::string>("id"),
              opt<std::uint32_t>("limit")),
      command("set_cron_job_enabled", cron::set_cron_job_enabled, arg<std::string>("id"),
              arg<bool>("enabled")),
      command("run_cron_job", cron::run_cron_job, arg<std::string>("id"), opt<bool>("dueOnly")),
      command("repair_memory_plugin_config", memory::repair_memory_plugin_config),
      command("set_memory_search_enabled", memory::set_memory_search_enabled, arg<bool>("enabled")),
      command("get_memory_status", memory::get_memory_status, args<memory::MemoryStatusArgs>()),
      command("index_memory", memory::index_memory, opt<std::string>("agentId"),
              opt<bool>("force")),
      command("search_memory", memory::search_memory, args<memory::MemorySearchArgs>()),
      command("promote_memory", memory::promote_memory, args<memory::MemoryPromoteArgs>()),
      command("explain_memory_promotion", memory::explain_memory_promotion,
              args<memory::MemoryExplainArgs>()),
      command("get_memory_workspace_overview", memory::get_memory_workspace_overview),
      command("read_memory_workspace_file", memory::read_memory_workspace_file,
              arg<std::string>("kind")),
      command("read_memory_workspace_path", memory::read_memory_workspace_path,
              arg<std::string>("path")),
      command("write_memory_workspace_path", memory::write_memory_workspace_path,
              arg<std::string>("path"), arg<std::string>("content")),
      command("run_doctor", system::run_doctor),
      command("get_system_info", system::get_system_info),
      command("save_page_download", system::save_page_download, arg<std::string>("fileName"),
              arg<std::string>("text")),
      command("get_official_providers", commands::providers::get_official_providers),
      command("get_ai_providers", commands::providers::get_ai_providers),
      command("get_ai_config", providers::get_ai_config, opt<Json>("agentId")),
      command("save_provider", providers::save_provider, args<providers::SaveProviderArgs>()),
      command("delete_provider", providers::delete_provider, arg<std::string>("providerName")),
      command("set_primary_model", providers::set_primary_model, arg<std::string>("modelId"),
              opt<Json>("agentId")),
      command("add_available_model", providers::add_available_model, arg<std::string>("modelId")),
      command("remove_available_model", providers::remove_available_model,
              arg<std::string>("modelId")),
      command("test_ai_model", providers::test_ai_model, arg<std::string>("provider"),
              arg<std::string>("model"), opt<Json>("agentId")),
      command("test_ai_connection", providers::test_ai_connection, opt<Json>("agentId")),
      command("get_agents_list", commands::agents::get_agents_list),
      command("sync_provider_api_key_to_all_agents",
              commands::providers::sync_provider_api_key_to_all_agents,
              arg<std::string>("providerName"), arg<std::string>("apiKey"),
              opt<std::string>("baseUrl")),
      command("save_agent", commands::agents::save_agent,
              arg<commands::agents::AgentConfig>("agent")),
      command("delete_agent", commands::agents::delete_agent, arg<std::string>("agentId")),
      command("set_default_agent", commands::agents::set_default_agent,
              arg<std::string>("agentId")),
      command("list_agent_bootstrap_files", commands::agents::list_agent_bootstrap_files,
              arg<std::string>("agentId")),
      command("read_agent_bootstrap_file", commands::agents::read_agent_bootstrap_file,
              arg<std::string>("agentId"), arg<std::string>("fileName")),
      command("write_agent_bootstrap_file", commands::agents::write_agent_bootstrap_file,
              arg<std::string>("agentId"), arg<std::string>("fileName"),
              arg<std::string>("content")),
      command("get_channels_config", commands::channels::get_channels_config),
      command("save_channel_config", commands::channels::save_channel_config,
              arg<commands::channels::ChannelConfig>("channel")),
      command("clear_channel_config", commands::channels::clear_channel_config,
              arg<std::string>("channelId")),
      // Channel plug-ins, login wizards, the channel test and pairing approval
      command("check_feishu_plugin", commands::channels::check_feishu_plugin),
      command("install_feishu_plugin", commands::channels::install_feishu_plugin),
      command("check_weixin_plugin", commands::channels::check_weixin_plugin),
      command("install_weixin_plugin", commands::channels::install_weixin_plugin),
      command("check_dingtalk_plugin", commands::channels::check_dingtalk_plugin),
      command("install_dingtalk_plugin", commands::channels::install_dingtalk_plugin),
      command("check_qqbot_plugin", commands::channels::check_qqbot_plugin),
      command("install_qqbot_plugin", commands::channels::install_qqbot_plugin),
      command("start_channel_login", commands::channels::start_channel_login,
              arg<std::string>("channelType")),
      command("test_channel", commands::channels::test_channel, arg<std::string>("channelType"),
              opt<std::string>("accountId")),
      command("approve_channel_pairing", commands::channels::approve_channel_pairing,
              arg<std::string>("channelType"), arg<std::string>("pairingCode"),
              opt<std::string>("accountId")),
      // The Feishu/Lark QR login
      command("start_feishu_qr_login", commands::channels::start_feishu_qr_login,
              opt<std::string>("domain")),
      command("poll_feishu_qr_login", commands::channels::poll_feishu_qr_login,
              args<commands::channels::FeishuQrPollArgs>()),
      command("set_weixin_account_display_name",
              commands::channels::set_weixin_account_display_name, arg<std::string>("accountId"),
              arg<std::string>("accountName")),
      // The WeChat QR login
      command("start_weixin_qr_login", commands::channels::start_weixin_qr_login,
              opt<std::string>("accountId"), opt<std::string>("accountName")),
      command("poll_weixin_qr_login", commands::channels::poll_weixin_qr_login,
              arg<std::string>("sessionKey")),
      command("submit_weixin_qr_verify_code", commands::channels::submit_weixin_qr_verify_code,
              arg<std::string>("sessionKey"), arg<std::string>("verifyCode")),
      command("cancel_weixin_qr_login", commands::channels::cancel_weixin_qr_login,
              arg<std::string>("sessionKey")),
      command("get_builtin_multimodal_catalog", media::get_builtin_multimodal_catalog),
      command("save_media_defaults", media::save_media_defaults, args<media::MediaDefaultsArgs>()),
      command("run_security_scan", commands::security::run_security_scan),
      command("fix_security_issues", commands::security::fix_security_issues,
              arg<std::vector<std::string>>("issueIds")),
      command("open_config_dir", system::open_config_dir),
      command("open_directory", system::open_directory, arg<std::string>("path")),
      // Storage and media files
      command("get_storage_cleanup_overview", commands::storage::get_storage_cleanup_overview),
      command("clear_storage_cleanup_target", commands::storage::clear_storage_cleanup_target,
              arg<std::string>("target")),
      command("get_storage_media_overview", commands::storage::get_storage_media_overview),
      command("delete_storage_media_files", commands::storage::delete_storage_media_files,
              arg<std::vector<std::string>>("relativePaths")),
      command("install_custom_skill", commands::skills::install_custom_skill,
              arg<std::string>("source"), arg<std::string>("sourceType")),
      command("install_skill", commands::skills::install_skill, arg<std::string>("skillId"),
              opt<std::string>("packageName"), opt<std::string>("clawhubSlug")),
      command("uninstall_skill", commands::skills::uninstall_skill, arg<std::string>("skillId"),
              opt<std::string>("packageName")),
      // Skills
      command("get_skills_list", commands::skills::get_skills_list),
      command("save_skill_config", commands::skills::save_skill_config,
              args<commands::skills::SkillConfigArgs>()),
  };
}

}  // namespace qm::app
