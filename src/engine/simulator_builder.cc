/*
 * Builds a Simulator from protocols, transaction generators, per-protocol fee and execution-cost
 * models and actors gathered by chained setters. The rvalue-only build installs each protocol's
 * initial state and grants origin rights. It then builds a field registry from every observable's
 * registration and builds the shared state around it. Next it initializes each consumer with the
 * start block's time and describes every observable twice: once for the protocol-to-observable
 * mapping and once for the aggregations that resolve_aggregations links. Each step returns its
 * failure at once as a ChainedError.
 */
#include "engine/simulator_builder.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/origin_rights.h"
#include "engine/protocol.h"
#include "engine/registry_inputs.h"

namespace corvane::engine {

SimulatorBuilder& SimulatorBuilder::add_protocol(SharedProtocol protocol) {
  protocols_.push_back(std::move(protocol));
  return *this;
}

SimulatorBuilder& SimulatorBuilder::add_protocols(std::vector<SharedProtocol> protocols) {
  for (auto& p : protocols) protocols_.push_back(std::move(p));
  return *this;
}

// The id is read before the protocol is moved into the list; a later model for the same id
// replaces this one, as with set_execution_cost.
SimulatorBuilder& SimulatorBuilder::add_protocol_with_cost_model(SharedProtocol protocol, ExecutionCostModel model) {
  IdentifierOrAddr id = protocol->id();
  protocols_.push_back(std::move(protocol));
  execution_cost_models_.insert_or_assign(std::move(id), std::move(model));
  return *this;
}

SimulatorBuilder& SimulatorBuilder::add_tx_generator(SharedGenerator generator) {
  generators_.push_back(std::move(generator));
  return *this;
}

SimulatorBuilder& SimulatorBuilder::add_tx_generators(std::vector<SharedGenerator> generators) {
  for (auto& g : generators) generators_.push_back(std::move(g));
  return *this;
}

// A second call for the same protocol id replaces the earlier fee model.
SimulatorBuilder& SimulatorBuilder::set_fee_model(IdentifierOrAddr protocol_id, std::shared_ptr<const FeeModel> model) {
  fee_models_.insert_or_assign(std::move(protocol_id), std::move(model));
  return *this;
}

SimulatorBuilder& SimulatorBuilder::set_execution_cost(IdentifierOrAddr protocol_id, ExecutionCostModel model) {
  execution_cost_models_.insert_or_assign(std::move(protocol_id), std::move(model));
  return *this;
}

tl::expected<ActorHandle, ChainedError> SimulatorBuilder::add_actor(const ActorSpec& spec,
                                                                     ledger::TokenInfoSource& token_info,
                                                                     const ledger::RuntimeGetter& get_runtime) {
  // Everything that can fail runs before the address book or the generator list changes.
  // A wallet holds what it owns: an initial balance below zero, or NaN (a configuration may spell
  // it), would start the actor with holdings it never had.
  for (const auto& [token, amount] : spec.balances) {
    // A negative zero passes because is_zero is checked, so only amounts strictly below zero or
    // NaN are refused.
    if (amount.is_nan() || (amount.is_negative() && !amount.is_zero())) {
      return tl::make_unexpected(ChainedError(
          fmt::format("Actor {} cannot start with a balance of {} {}: an initial balance is an amount of zero or more",
                      spec.name, amount.to_string(), token.as_str())));
    }
  }
  // Metadata and name are resolved before the duplicate check, and none of these touches the
  // address book, so a failure here leaves the builder as it was.
  auto metadata = ledger::fetch_tokens_metadata(spec.balances, token_info, get_runtime);
  if (!metadata) return tl::make_unexpected(std::move(metadata).error());
  auto actor_name = types::Identifier::make(spec.name);
  if (!actor_name) return tl::make_unexpected(ChainedError::from(actor_name.error()));
  // A second actor of one name would take over the first one's address and replace its wallet:
  // refuse it here, while the first actor's wallet is still intact.
  if (shared_state_.address_book.actor_addrs.contains(actor_name->text())) {
    return tl::make_unexpected(ChainedError(fmt::format("Actor already exists {}", spec.name)));
  }
  Wallet wallet(spec.balances, std::move(*metadata), {}, *actor_name);
  auto address = shared_state_.address_book.create_wallet(actor_name->text(), std::move(wallet));
  if (!address) return tl::make_unexpected(ChainedError::from(address.error()));
  Actor actor = Actor::make(actor_name->text(), *address, spec.metrics);
  // The handle is made from the actor's fields before the actor is moved into its generator.
  ActorHandle handle(actor.name, actor.pending_txs);
  // Each actor gets its own CoreObservables generator holding just that one actor, appended after
  // any generators already added.
  generators_.push_back(std::make_shared<CoreObservables>(std::vector<Actor>{std::move(actor)}));
  return handle;
}

namespace {

// Linear search over the description's protocol ids; true when the observable declares the
// protocol among its own.
bool owns(const ObservableDescription& description, const IdentifierOrAddr& protocol) {
  return std::find(description.protocol_ids.begin(), description.protocol_ids.end(), protocol) !=
         description.protocol_ids.end();
}

}  // namespace

tl::expected<Aggregations, ChainedError> resolve_aggregations(const std::vector<ObservableDescription>& descriptions,
                                                              const SimulatorRegistry& registry) {
  // First pass: every target, expanded against the registry, starts with an empty list of terms,
  // and a target not owned by its declaring observable fails the whole resolution.
  Aggregations aggregations;
  for (const auto& d : descriptions) {
    for (const auto& target : d.aggregation_targets) {
      if (!owns(d, target.field.protocol)) {
        return tl::make_unexpected(
            ChainedError(fmt::format("{} is invalid, aggregation targets must be owned by the observable", d.debug())));
      }
      for (auto& field : target.field.expand(registry)) aggregations.insert_or_assign(std::move(field), std::vector<SimulationField>{});
    }
  }
  auto append = [&](const SimulationField& to, const SimulationField& from) -> tl::expected<void, ChainedError> {
    auto it = aggregations.find(to);
    if (it == aggregations.end()) {
      return tl::make_unexpected(ChainedError(fmt::format("expected {} to exist as aggregation target", to.debug())));
    }
    // Every actor's generator declares the same wildcard output; adding a term a second time
    // would count an actor's net position once per actor in its total holding.
    if (std::find(it->second.begin(), it->second.end(), from) == it->second.end()) it->second.push_back(from);
    return {};
  };
  for (const auto& d : descriptions) {
    for (const auto& output : d.aggregation_outputs) {
      const auto from = output.from.expand(registry);
      const auto to = output.to.expand(registry);
      // Expanded sides are linked three ways: one target takes every source; one source feeds
      // every target; otherwise fields pair by index and the surplus is dropped, e.g. 3 sources
      // and 2 targets give (0,0) and (1,1). When both sides have one field the first branch links
      // them, and an empty side links nothing.
      if (to.size() == 1) {
        for (const auto& f : from) {
          if (auto st = append(to[0], f); !st) return tl::make_unexpected(std::move(st).error());
        }
      } else if (from.size() == 1) {
        for (const auto& t : to) {
          if (auto st = append(t, from[0]); !st) return tl::make_unexpected(std::move(st).error());
        }
      } else {
        const std::size_t n = std::min(from.size(), to.size());
        for (std::size_t i = 0; i < n; ++i) {
          if (auto st = append(to[i], from[i]); !st) return tl::make_unexpected(std::move(st).error());
        }
      }
    }
  }
  return aggregations;
}

tl::expected<Simulator, ChainedError> SimulatorBuilder::build() && {
  // 1. protocols and their initial states
  for (auto& protocol : protocols_) {
    const IdentifierOrAddr id = protocol->id();
    // The check also sees protocols inserted earlier in this loop, so two queued protocols with
    // one id fail, and the state is written only after the check passes.
    if (shared_state_.protocols.contains(id)) {
      return tl::make_unexpected(ChainedError(fmt::format("Protocol {} already exists", id.as_str())));
    }
    shared_state_.protocol_states.insert_or_assign(id, protocol->initial_state());
    shared_state_.protocols.emplace(id, std::move(protocol));
  }
  // The moved-from entries are dropped so the builder no longer lists them.
  protocols_.clear();
  if (auto granted = grant_origin_rights(generators_, shared_state_.protocols); !granted) {
    return tl::make_unexpected(std::move(granted).error());
  }

  // 2-3. the run's field registry
  fields::RegistryInputs inputs;
  inputs.common_tokens = registry_token_list(shared_state_.spot_oracle_builder);
  // Only protocols and generators that are observable contribute registrations; protocols are
  // keyed by their id text, generators in list order.
  for (auto& [id, protocol] : shared_state_.protocols) {
    if (Observable* observable = protocol->as_observable()) {
      auto reg = observable->registration();
      if (!reg) return tl::make_unexpected(std::move(reg).error());
      inputs.protocols.emplace_back(std::string(id.as_str()), std::move(*reg));
    }
  }
  for (auto& generator : generators_) {
    if (Observable* observable = generator->as_observable()) {
      auto reg = observable->registration();
      if (!reg) return tl::make_unexpected(std::move(reg).error());
      inputs.generators.push_back(std::move(*reg));
    }
  }
  auto registry = SimulatorRegistry::build(std::move(inputs));
  // Registry errors are of another type and are turned into a ChainedError here.
  if (!registry) return tl::make_unexpected(registry.error().to_chained());

  // 4. the shared state
  auto built = std::move(shared_state_).build(std::move(*registry));
  if (!built) return tl::make_unexpected(std::move(built).error());
  SharedState state = std::move(*built);
  // This reference points into state and is used only before state is moved into the Simulator.
  const SimulatorRegistry& reg = state.registry;

  // 5. consumers; the start date is needed only when there is one
  std::optional<clock::DateTime> start_time;
  for (auto& generator : generators_) {
    ObservableConsumer* consumer = generator->as_consumer();
    if (consumer == nullptr) continue;
    // The start time is computed once, on the first consumer, so a run without consumers never
    // asks the clock for it.
    if (!start_time) {
      auto t = time_.time_at(time_.start_block());
      if (!t) return tl::make_unexpected(ChainedError::from(t.error()));
      start_time = *t;
    }
    if (auto st = consumer->initialize(reg, *start_time); !st) return tl::make_unexpected(std::move(st).error());
  }

  // 6-7. two descriptions per observable: the first gives the mapping, the second the aggregations
  ObservableMapping mapping;
  std::vector<ObservableDescription> descriptions;
  // Each observable is described once per pass, protocols first and then generators. Pass 0
  // appends the observable's ref under every protocol id it names. Pass 1 keeps the descriptions
  // for aggregation.
  for (int pass = 0; pass < 2; ++pass) {
    auto visit = [&](Observable& observable, const ObservableRef& ref) -> tl::expected<void, ChainedError> {
      auto d = observable.describe(reg);
      if (!d) return tl::make_unexpected(std::move(d).error());
      if (pass == 0) {
        for (const auto& id : d->protocol_ids) mapping[id].push_back(ref);
      } else {
        descriptions.push_back(std::move(*d));
      }
      return {};
    };
    for (auto& [id, protocol] : state.protocols) {
      if (Observable* observable = protocol->as_observable()) {
        if (auto st = visit(*observable, ObservableRef::of_protocol(id)); !st) return tl::make_unexpected(std::move(st).error());
      }
    }
    for (std::size_t i = 0; i < generators_.size(); ++i) {
      // A generator is referred to by its index in generators_, which is moved unchanged into the
      // settings, so the index stays valid in the simulator.
      if (Observable* observable = generators_[i]->as_observable()) {
        if (auto st = visit(*observable, ObservableRef::of_generator(i)); !st) return tl::make_unexpected(std::move(st).error());
      }
    }
  }

  // 8-9. aggregations
  auto aggregations = resolve_aggregations(descriptions, reg);
  // With no seed set the generator is seeded from 0, so unseeded runs share one random sequence;
  // time, generators and both model maps are moved out of the builder.
  if (!aggregations) return tl::make_unexpected(std::move(aggregations).error());

  // 10-11. the simulator
  return Simulator(std::move(time_), std::move(state),
                   SimulatorSettings{.observe_all_interval = observe_all_interval_,
                                     .collect_all_observables = collect_all_observables_,
                                     .generators = std::move(generators_),
                                     .observable_mapping = std::move(mapping),
                                     .aggregations = std::move(*aggregations),
                                     .execution_cost_models = std::move(execution_cost_models_),
                                     .fee_models = std::move(fee_models_),
                                     .rng = random::Pcg64::seed_from_u64(rng_seed_.value_or(0))});
}

}  // namespace corvane::engine
